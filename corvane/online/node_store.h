#pragma once

#include <optional>
#include <string>
#include <vector>

#include "corvane/online/online_node.h"

namespace corvane::online {

// The archives the user set up live in an INI file of their own beside the
// other settings, readable by the user alone since it may hold passwords
// and tokens.
std::string DefaultNodesFile();

// The archives in file, in the order the user gave them; nodes that cannot
// be used (a hand-edited file) are left out.
std::vector<OnlineNode> LoadNodes(const std::string& file);

// Replaces the archives in file; the file is created, and kept, with
// permissions 0600. An error text, or empty.
std::string SaveNodes(const std::string& file, const std::vector<OnlineNode>& nodes);

// A node by its configured name, else written inline ("AET@host:port" or
// a DICOMweb URL); nothing when text is neither.
std::optional<OnlineNode> ResolveNode(const std::string& text,
                                      const std::vector<OnlineNode>& configured);

}  // namespace corvane::online
