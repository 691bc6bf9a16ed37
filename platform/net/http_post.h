#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/net/http_client.h"

namespace platform {

// What a POST came to.
struct HttpPostAnswer {
    bool ok = false;  // a 2xx answer came
    long status = 0;
    std::string error;      // why it failed, when it did
    bool timedOut = false;  // the server did not connect or went silent
    std::string body;       // the answer, at most kMaxTextAnswer bytes of it
};

// Fills buffer with at most room bytes of the body and answers how many;
// 0 before the end, or -1, fails the transfer.
using HttpBodySource = std::function<long(char* buffer, std::size_t room)>;

// POSTs a body of exactly size bytes of contentType to url (http or https
// only; a redirect is not followed, so nothing is sent on elsewhere),
// asking for accept. A server that does not connect, or stays silent, for
// timeoutSeconds fails; a raised cancel flag ends the transfer within about
// 100 ms.
HttpPostAnswer HttpPostStream(const std::string& url, const std::string& contentType,
                              const std::string& accept, const HttpCredentials& credentials,
                              std::uint64_t size, const HttpBodySource& source,
                              const std::atomic<bool>* cancel, long timeoutSeconds = 30);

}  // namespace platform
