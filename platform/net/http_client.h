#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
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

// The largest text answer read; a longer one fails while it arrives.
constexpr std::size_t kMaxTextAnswer = std::size_t(1) << 20;

// base (scheme://host[:port] from the settings) joined with a server path
// taken from a list: the path may only become the URL's path. Refused
// (nothing) when it holds "@", "?", "#", a control character, a ":" before
// its first "/", or a ".." segment; everything but unreserved characters and
// "/" is percent-encoded.
std::optional<std::string> UrlWithPath(const std::string& base, const std::string& serverPath);

// How long a download of size bytes may take in all: 64 KiB/s, and never
// less than a minute.
long DownloadSeconds(std::uint64_t size);

// Downloads url (ftp://, ftps://, http:// or https://; an update's files
// are checked against their signed SHA-256 after) into localPath, logging
// in as user (an empty user logs in anonymously). The file must be exactly
// expectedSize bytes: the transfer stops as soon as it is longer, and a
// shorter one fails, as does an HTTP error status. onBytes gets the running
// byte count; a raised cancel flag ends the transfer. A connection that
// stays silent for 30 s fails, and one that is not done within
// timeLimitSeconds (0: DownloadSeconds) is cut. Answers an error text, or
// empty.
std::string FtpDownload(const std::string& url, const std::string& user,
                        const std::string& password, const std::string& localPath,
                        std::uint64_t expectedSize, const std::atomic<bool>* cancel,
                        const std::function<void(std::uint64_t)>& onBytes,
                        long timeLimitSeconds = 0);

// Fetches a text file over HTTP or HTTPS, at most kMaxTextAnswer bytes. A
// status other than 2xx counts as a failure: an error page is never read as
// the file. A raised cancel flag ends the transfer within about a second.
HttpAnswer HttpGetText(const std::string& url, const std::atomic<bool>* cancel = nullptr,
                       long timeoutSeconds = 20);

// Who we are to a server that asks: a user and password (HTTP Basic), or a
// bearer token; caFile, when not empty, is the certificate authority to
// trust for https instead of the system's.
struct HttpCredentials {
    std::string user;
    std::string password;
    std::string bearerToken;
    std::string caFile;
};

// What a streamed GET came to.
struct HttpStreamAnswer {
    bool ok = false;
    long status = 0;
    std::string contentType;  // of the final answer
    std::string error;        // why it failed, when it did
    bool timedOut = false;    // the server did not connect or went silent
};

// Where a streamed answer's body goes; either answers false to stop.
struct HttpBody {
    // Once, before the first byte, with the answer's Content-Type.
    std::function<bool(const std::string& contentType)> begins;
    std::function<bool(const char*, std::size_t)> bytes;
};

// GETs url (http or https only) asking for accept, and hands the body of a
// 2xx answer to body as it arrives. The body of any other answer is never
// handed on. A server that does not connect,
// or stays silent, for timeoutSeconds fails; a raised cancel flag ends the
// transfer within about 100 ms.
HttpStreamAnswer HttpGetStream(const std::string& url, const std::string& accept,
                               const HttpCredentials& credentials, const HttpBody& body,
                               const std::atomic<bool>* cancel, long timeoutSeconds = 30);

}  // namespace platform
