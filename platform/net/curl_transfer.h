#pragma once

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <string>

#include "platform/net/http_client.h"

namespace platform {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// A new transfer, libcurl set up once for the process first.
CurlHandle NewTransfer();

// Time-outs every transfer shares: a server that does not connect in 10 s,
// or sends less than a byte a second for 30 s, fails it.
void LimitTransfer(CURL* curl);

// Runs the transfer, looking at the cancel flag every 100 ms even while the
// server is silent.
CURLcode Perform(CURL* curl, const std::atomic<bool>* cancel);

// An answer kept as text, at most kMaxTextAnswer bytes of it.
struct TextTarget {
    std::string body;
    bool tooLong = false;
};

// libcurl's write callback for a TextTarget: a longer answer fails the
// transfer as it arrives.
std::size_t AppendText(char* data, std::size_t size, std::size_t count, void* target);

// Who we are to the server (Basic or bearer), and the authority to trust.
void Identify(CURL* curl, const HttpCredentials& credentials);

}  // namespace platform
