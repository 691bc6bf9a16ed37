#pragma once

#include <string>

#include "corvane/online/online_node.h"
#include "platform/net/http_client.h"

namespace corvane::online {

// Who we are to a DICOMweb archive, as its settings say.
platform::HttpCredentials CredentialsOf(const OnlineNode& node);

// The sentence for a request (what: "query", "retrieve", ...) that did not
// come to a usable answer: its HTTP status, whether it timed out, and
// libcurl's error.
std::string WebProblem(const OnlineNode& node, long status, bool timedOut, const std::string& error,
                       const std::string& what);

}  // namespace corvane::online
