/*
 * Builds request URLs and runs GETs through the shared libcurl helpers, in three forms.
 * HttpGetText collects a capped text answer and splits it into lines. HttpGetStream passes a 2xx
 * body to the caller's handlers as it arrives, taking the Content-Type from a header callback and
 * dropping error pages up to a bound. FtpDownload writes a file of an exact expected size,
 * counting and cancelling per chunk.
 */
#include "platform/net/http_client.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <sstream>

#include "platform/net/curl_transfer.h"

namespace platform {
namespace {

// A GET of url over http or https, following up to five redirects that stay
// on those protocols.
void HttpGet(CURL* curl, const std::string& url) {
    // Restricting both the first request and redirects to http and https keeps a redirect from
    // switching to another scheme.
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
}

// These are the characters that pass unencoded, along with "/" in UrlWithPath.
bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::optional<std::string> UrlWithPath(const std::string& base, const std::string& serverPath) {
    const std::size_t firstSlash = serverPath.find('/');
    // Example: "c:/x" is refused because ":" comes before "/", while "a/b:c" passes. With no "/",
    // find gives npos, so any ":" refuses; with no ":", both sides are npos and the test is false.
    if (serverPath.find(':') < firstSlash) return std::nullopt;
    // The path is made to start with "/", so "a/b" becomes "/a/b" and cannot run on into the host
    // part of base.
    std::string path = serverPath.empty() || serverPath[0] != '/' ? "/" + serverPath : serverPath;
    // The extra "/" also catches a trailing segment: "/a/.." becomes "/a/../" and is refused.
    if ((path + "/").find("/../") != std::string::npos) return std::nullopt;
    std::string encoded;
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7F || c == '@' || c == '?' || c == '#') return std::nullopt;
        // "%" itself is encoded (as "%25"), so no escape sequence in the input reaches the URL as
        // one.
        if (Unreserved(c) || c == '/') {
            encoded.push_back(char(c));
        } else {
            static const char* const kHex = "0123456789ABCDEF";
            // Each byte becomes "%" and two upper-case hex digits; a space, 0x20, becomes "%20",
            // and each byte of a multi-byte character is encoded separately.
            encoded += {'%', kHex[c >> 4], kHex[c & 15]};
        }
    }
    // base is joined as given; only the path is checked and encoded.
    return base + encoded;
}

HttpAnswer HttpGetText(const std::string& url, const std::atomic<bool>* cancel,
                       long timeoutSeconds) {
    HttpAnswer answer;
    CurlHandle curl = NewTransfer();
    if (!curl) {
        answer.error = "cannot start a transfer";
        return answer;
    }
    TextTarget target;
    HttpGet(curl.get(), url);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendText);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &target);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, timeoutSeconds);
    // This also lets libcurl refuse at once an answer whose declared length is over the cap,
    // before any body arrives.
    curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE, long(kMaxTextAnswer));
    LimitTransfer(curl.get());
    const CURLcode result = Perform(curl.get(), cancel);
    if (result != CURLE_OK) {
        // AppendText's refusal surfaces as a write error, so tooLong is checked to give the
        // clearer reason.
        answer.error = target.tooLong ? "the answer is longer than 1 MiB"
                                      : std::string(curl_easy_strerror(result));
        return answer;
    }
    // The status is read only after a successful transfer; a status other than 2xx means an error
    // page, which is never taken as the file.
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
    if (answer.status < 200 || answer.status > 299) {
        answer.error = "HTTP status " + std::to_string(answer.status);
        return answer;
    }
    answer.body = std::move(target.body);
    std::istringstream text(answer.body);
    for (std::string line; std::getline(text, line);) {
        // Lines ending in CRLF lose the CR. A final line without a line end is still kept, and an
        // empty body gives no lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        answer.lines.push_back(line);
    }
    answer.ok = true;
    return answer;
}

namespace {

// Shared by the header and body callbacks of one streamed GET. contentType is reset for each
// response, and begun makes begins run once.
struct StreamTarget {
    CURL* curl;
    const HttpBody* body;
    std::string contentType;
    bool begun = false;
    bool refused = false;  // the body's handlers asked to stop
    std::size_t errorPageBytes = 0;
};

// An error page longer than this is not read to its end.
constexpr std::size_t kMostErrorPage = std::size_t(64) << 10;

bool Successful(long status) {
    return status >= 200 && status <= 299;
}

std::size_t StreamBody(char* data, std::size_t size, std::size_t count, void* target) {
    auto* t = static_cast<StreamTarget*>(target);
    const std::size_t bytes = size * count;
    long status = 0;
    // The status asked for here is that of the response now arriving, so each chunk is sorted into
    // error page or body.
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (!Successful(status)) {  // an error page: read and dropped, up to a bound
        t->errorPageBytes += bytes;
        // Example: error-page chunks of 40 KiB and 30 KiB add up to 71,680 bytes, over 65,536, so
        // the second returns 0 and the transfer ends.
        return t->errorPageBytes > kMostErrorPage ? 0 : bytes;
    }
    if (!t->begun) {
        t->begun = true;
        // Without a begins handler, the first chunk goes straight to bytes.
        if (t->body->begins && !t->body->begins(t->contentType)) {
            t->refused = true;
            return 0;
        }
    }
    if (!t->body->bytes(data, bytes)) {
        t->refused = true;
        return 0;
    }
    return bytes;
}

// Keeps the Content-Type of the latest answer (redirects bring several).
std::size_t StreamHeader(char* data, std::size_t size, std::size_t count, void* target) {
    auto* t = static_cast<StreamTarget*>(target);
    const std::string line(data, size * count);
    // A status line starts a new response, so a Content-Type from a redirect does not carry over
    // to the final answer.
    if (line.rfind("HTTP/", 0) == 0) t->contentType.clear();
    constexpr const char* kName = "content-type:";
    // "content-type:" is 13 characters. Only the header side is lower-cased for the comparison,
    // and at least one more character must follow.
    if (line.size() > 13 && std::equal(kName, kName + 13, line.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        })) {
        std::string value = line.substr(13);
        const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
        value.erase(value.begin(), std::find_if(value.begin(), value.end(), notSpace));
        // Trims spaces and the trailing CRLF from both ends of the value.
        value.erase(std::find_if(value.rbegin(), value.rend(), notSpace).base(), value.end());
        t->contentType = value;
    }
    // Returning the full length keeps the transfer going; returning less would abort it.
    return size * count;
}

}  // namespace

HttpStreamAnswer HttpGetStream(const std::string& url, const std::string& accept,
                               const HttpCredentials& credentials, const HttpBody& body,
                               const std::atomic<bool>* cancel, long timeoutSeconds) {
    HttpStreamAnswer answer;
    CurlHandle curl = NewTransfer();
    if (!curl) {
        answer.error = "cannot start a transfer";
        return answer;
    }
    StreamTarget target{curl.get(), &body, {}, false, false};
    const std::string acceptHeader = "Accept: " + accept;
    // libcurl does not copy the header list, so it has to outlive Perform, as it does here.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, acceptHeader.c_str()), curl_slist_free_all);
    HttpGet(curl.get(), url);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, StreamBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &target);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, StreamHeader);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &target);
    Identify(curl.get(), credentials);
    LimitTransfer(curl.get());
    // These two set after LimitTransfer replace its 10 s and 30 s with timeoutSeconds, so the
    // order matters. The one-byte-a-second floor stays.
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, timeoutSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, timeoutSeconds);
    const CURLcode result = Perform(curl.get(), cancel);
    // The status is read even on failure, so a caller can see how far the answer got.
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
    answer.contentType = target.contentType;
    // Checked first, because the abort for an oversized error page would otherwise show only as a
    // write error.
    if (target.errorPageBytes > kMostErrorPage) {
        answer.error = "HTTP status " + std::to_string(answer.status);
        return answer;
    }
    // A stop asked for by the handlers also ends the transfer with a failure code, so it is not
    // reported as a transfer error.
    if (result != CURLE_OK && !target.refused) {
        answer.error = curl_easy_strerror(result);
        answer.timedOut = result == CURLE_OPERATION_TIMEDOUT;
        return answer;
    }
    if (!Successful(answer.status)) {
        answer.error = "HTTP status " + std::to_string(answer.status);
        return answer;
    }
    // A refusal by the handlers leaves ok false and the error text empty.
    answer.ok = !target.refused;
    return answer;
}

namespace {

// expectedSize caps the bytes written; received counts what fwrite actually wrote and is passed to
// onBytes.
struct FtpTarget {
    std::FILE* file;
    std::uint64_t expectedSize;
    const std::atomic<bool>* cancel;
    const std::function<void(std::uint64_t)>* onBytes;
    std::uint64_t received = 0;
    bool tooLong = false;
};

std::size_t WriteFile(char* data, std::size_t size, std::size_t count, void* target) {
    auto* t = static_cast<FtpTarget*>(target);
    // The cancel flag is also checked for each chunk, so a cancel ends the transfer as soon as the
    // next data arrives.
    if (t->cancel && t->cancel->load()) return 0;
    const std::size_t bytes = size * count;
    // Example: with 1,000 bytes expected and 900 received, a 200-byte chunk is refused and the
    // transfer fails.
    if (t->received + bytes > t->expectedSize) {
        t->tooLong = true;
        return 0;
    }
    // A short write returns less than libcurl passed in, and libcurl then fails the transfer with
    // a write error.
    const std::size_t written = std::fwrite(data, 1, bytes, t->file);
    t->received += written;
    if (*t->onBytes) (*t->onBytes)(t->received);
    return written;
}

}  // namespace

long DownloadSeconds(std::uint64_t size) {
    // 64 KiB/s with a 60 s floor. Example: 10 MiB is 10,485,760 / 65,536 = 160 s, while 1 MiB
    // gives 16, so 60 s.
    return std::max(60L, long(size / (64 * 1024)));
}

std::string FtpDownload(const std::string& url, const std::string& user,
                        const std::string& password, const std::string& localPath,
                        std::uint64_t expectedSize, const std::atomic<bool>* cancel,
                        const std::function<void(std::uint64_t)>& onBytes, long timeLimitSeconds) {
    CurlHandle curl = NewTransfer();
    if (!curl) return "cannot start a transfer";
    // "wb" truncates any file already at localPath.
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(localPath.c_str(), "wb"),
                                                            std::fclose);
    if (!file) return "cannot create " + localPath;
    FtpTarget target{file.get(), expectedSize, cancel, &onBytes};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "ftp,ftps,http,https");
    // With this set, an HTTP status of 400 or above fails the transfer instead of writing the
    // error page into the file.
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    if (!user.empty()) {
        curl_easy_setopt(curl.get(), CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, password.c_str());
    }
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, WriteFile);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &target);
    LimitTransfer(curl.get());
    const long limit = timeLimitSeconds > 0 ? timeLimitSeconds : DownloadSeconds(expectedSize);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, limit);
    const CURLcode result = Perform(curl.get(), cancel);
    // The file is flushed before the result is judged, so a failure to write buffered bytes is
    // reported even after a clean transfer.
    if (std::fflush(file.get()) != 0) return "cannot write " + localPath;
    if (result == CURLE_OPERATION_TIMEDOUT && target.received > 0)
        return "the download took longer than " + std::to_string(limit) + " s and was stopped";
    // Checked before the curl result because WriteFile's refusal surfaces as a write error.
    if (target.tooLong) return "the file is longer than the list says";
    if (result != CURLE_OK) return curl_easy_strerror(result);
    // A clean transfer with fewer bytes than expected still fails; an empty string means success.
    if (target.received != expectedSize) return "the file is shorter than the list says";
    return std::string();
}

}  // namespace platform
