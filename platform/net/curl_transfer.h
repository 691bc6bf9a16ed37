#pragma once

#include <curl/curl.h>

#include <atomic>
#include <memory>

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

// Who we are to the server (Basic or bearer), and the authority to trust.
void Identify(CURL* curl, const HttpCredentials& credentials);

}  // namespace platform
