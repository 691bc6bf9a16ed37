/*
 * Shared libcurl plumbing: a one-time global init, the stall limits all transfers share, a
 * cancellable perform loop, a size-capped text sink and credential setup. A caller makes a handle
 * with NewTransfer and sets its options. Perform then drives the handle through a private multi
 * handle until it is done, fails or is cancelled.
 */
#include "platform/net/curl_transfer.h"

namespace platform {
namespace {

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

CurlHandle NewTransfer() {
    // Because this is a function-local static, curl_global_init runs once, on the first transfer,
    // and C++ makes that first construction thread-safe.
    static CurlGlobal global;
    return CurlHandle(curl_easy_init(), curl_easy_cleanup);
}

void LimitTransfer(CURL* curl) {
    // Keeps libcurl from using signals for its time-outs, which matters when transfers run on
    // worker threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
}

CURLcode Perform(CURL* curl, const std::atomic<bool>* cancel) {
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                                curl_multi_cleanup);
    // Any failure to set up the multi handle is reported as out of memory.
    if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_OK;
    for (int running = 1; running;) {
        if (cancel && cancel->load()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        // Waits at most 100 ms for socket activity, so the cancel flag is looked at again at least
        // that often.
        if (running) curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        // A result already set by a cancel or a multi error is kept; only a clean loop takes the
        // transfer's own result.
        if (message->msg == CURLMSG_DONE && result == CURLE_OK) result = message->data.result;
    }
    curl_multi_remove_handle(multi.get(), curl);
    return result;
}

std::size_t AppendText(char* data, std::size_t size, std::size_t count, void* target) {
    auto* t = static_cast<TextTarget*>(target);
    const std::size_t bytes = size * count;
    // Example: with 1,048,000 bytes held, a 1,000-byte chunk would pass 1,048,576. Returning 0
    // then makes libcurl fail the transfer with a write error.
    if (t->body.size() + bytes > kMaxTextAnswer) {
        t->tooLong = true;
        return 0;
    }
    t->body.append(data, bytes);
    return bytes;
}

void Identify(CURL* curl, const HttpCredentials& credentials) {
    // A bearer token wins over a user name when both are set.
    if (!credentials.bearerToken.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BEARER);
        curl_easy_setopt(curl, CURLOPT_XOAUTH2_BEARER, credentials.bearerToken.c_str());
    } else if (!credentials.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, credentials.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, credentials.password.c_str());
    }
    if (!credentials.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, credentials.caFile.c_str());
}

}  // namespace platform
