/*
 * POSTs a body of known size that a caller's source function supplies chunk by chunk, and collects
 * the answer as capped text. ReadBody adapts the source to libcurl's read callback and notes when
 * it fails. After Perform, the result is classified in order: a transfer failure, then the status.
 */
#include "platform/net/http_post.h"

#include <memory>

#include "platform/net/curl_transfer.h"

namespace platform {
namespace {

// failed tells a source that reported an error apart from other transfer failures.
struct PostSource {
    const HttpBodySource* source;
    bool failed = false;
};

std::size_t ReadBody(char* buffer, std::size_t size, std::size_t count, void* from) {
    auto* s = static_cast<PostSource*>(from);
    // A return of 0 tells libcurl the body has ended. A negative return aborts the transfer.
    const long given = (*s->source)(buffer, size * count);
    if (given < 0) {
        s->failed = true;
        return CURL_READFUNC_ABORT;
    }
    return std::size_t(given);
}

}  // namespace

HttpPostAnswer HttpPostStream(const std::string& url, const std::string& contentType,
                              const std::string& accept, const HttpCredentials& credentials,
                              std::uint64_t size, const HttpBodySource& source,
                              const std::atomic<bool>* cancel, long timeoutSeconds) {
    HttpPostAnswer answer;
    CurlHandle curl = NewTransfer();
    if (!curl) {
        answer.error = "cannot start a transfer";
        return answer;
    }
    PostSource from{&source};
    TextTarget target;
    const std::string typeHeader = "Content-Type: " + contentType;
    const std::string acceptHeader = "Accept: " + accept;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, typeHeader.c_str()), curl_slist_free_all);
    curl_slist_append(headers.get(), acceptHeader.c_str());
    // A server that would take the body only after asking is not waited for.
    curl_slist_append(headers.get(), "Expect:");
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
    // A declared length makes libcurl send a Content-Length header and read exactly size bytes
    // from the source.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(size));
    curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, ReadBody);
    curl_easy_setopt(curl.get(), CURLOPT_READDATA, &from);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendText);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &target);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    Identify(curl.get(), credentials);
    LimitTransfer(curl.get());
    // These two set after LimitTransfer replace its 10 s and 30 s limits with timeoutSeconds.
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, timeoutSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, timeoutSeconds);
    const CURLcode result = Perform(curl.get(), cancel);
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
    // An answer over kMaxTextAnswer does not count as a failure here. The first part already
    // collected is kept, and the status decides ok.
    if (result != CURLE_OK && !target.tooLong) {
        answer.error =
            from.failed ? "the body could not be read" : std::string(curl_easy_strerror(result));
        answer.timedOut = result == CURLE_OPERATION_TIMEDOUT;
        return answer;
    }
    answer.body = std::move(target.body);
    // The status is read even after a failed transfer, so a timed-out or failed answer may still
    // carry it.
    answer.ok = answer.status >= 200 && answer.status <= 299;
    if (!answer.ok) answer.error = "HTTP status " + std::to_string(answer.status);
    return answer;
}

}  // namespace platform
