#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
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
    std::string body;  // the bytes as received
};

// Downloads url (ftp:// or ftps://) into localPath, logging in as user (an
// empty user logs in anonymously). onBytes gets the running byte count;
// a raised cancel flag ends the transfer. Answers an error text, or empty.
std::string FtpDownload(const std::string& url, const std::string& user,
                        const std::string& password, const std::string& localPath,
                        const std::atomic<bool>* cancel,
                        const std::function<void(std::uint64_t)>& onBytes);

// Fetches a text file over HTTP or HTTPS. A status other than 2xx counts as
// a failure: an error page is never read as the file.
// A raised cancel flag ends the transfer within about a second.
HttpAnswer HttpGetText(const std::string& url, const std::atomic<bool>* cancel = nullptr,
                       long timeoutSeconds = 20);

}  // namespace platform
