#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace platform {

// The answer to an HTTP GET: whether a successful (2xx) answer came, and its
// lines without line ends.
struct HttpAnswer {
    bool ok = false;
    long status = 0;
    std::string error;  // why it failed, when it did
    std::vector<std::string> lines;
};

// Fetches a text file over HTTP or HTTPS. A status other than 2xx counts as
// a failure: an error page is never read as the file.
// A raised cancel flag ends the transfer within about a second.
HttpAnswer HttpGetText(const std::string& url, const std::atomic<bool>* cancel = nullptr,
                       long timeoutSeconds = 20);

}  // namespace platform
