/*
 * Turns an archive's settings into HTTP credentials and turns a failed DICOMweb request into one
 * sentence for the user. WebProblem picks the sentence in a fixed order: status 401 or 403, then a
 * timeout, then no connection (status 0), then any other failure with libcurl's error.
 */
#include "corvane/online/web_access.h"

namespace corvane::online {

platform::HttpCredentials CredentialsOf(const OnlineNode& node) {
    return {node.user, node.password, node.bearerToken, node.caFile};
}

std::string WebProblem(const OnlineNode& node, long status, bool timedOut, const std::string& error,
                       const std::string& what) {
    // A refusal is checked before the timeout and status 0, so it is reported as a refusal. With
    // neither a token nor a user name set, the archive is said to ask for credentials; otherwise
    // the sentence names the credential that was used.
    if (status == 401 || status == 403) {
        const std::string said = " (HTTP status " + std::to_string(status) + ")";
        if (node.bearerToken.empty() && node.user.empty()) {
            return "The archive at " + node.Address() + " asks who we are" + said +
                   ": give a user name and password, or a token, in its settings";
        }
        return "The archive at " + node.Address() + " refused us" + said + ": check the " +
               (node.bearerToken.empty() ? "user name and password" : "token");
    }
    if (timedOut) return "The archive at " + node.Address() + " did not answer in time";
    if (status == 0) return "Cannot reach the archive at " + node.Address() + " (" + error + ")";
    return "The archive at " + node.Address() + " could not answer the " + what + " (" + error +
           ")";
}

}  // namespace corvane::online
