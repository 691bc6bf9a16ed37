#pragma once

#include <optional>
#include <string>

namespace corvane::online {

// A DICOM archive Corvane queries and retrieves from over DIMSE.
struct OnlineNode {
    std::string name;  // what the user calls it; the inline text for inline nodes
    std::string calledAe;
    std::string host;
    int port = 104;
    std::string callingAe = "CORVANE";

    // "AET@host:port".
    std::string Address() const;
};

// An AE title an association may carry: 1 to 16 characters of the default
// repertoire, no backslash, not all spaces.
bool IsValidAeTitle(const std::string& title);

// A node written inline as "AET@host:port"; nothing for anything else.
std::optional<OnlineNode> ParseInlineNode(const std::string& text);

}  // namespace corvane::online
