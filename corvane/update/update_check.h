#pragma once

#include <atomic>
#include <string>

#include "core/prompts.h"
#include "core/window_registry.h"
#include "version/version_file.h"

namespace corvane {

constexpr const char* kServerUnavailable = "The update server is not available. Please try later!";

// Hand-over record of the update check.
struct UpdateRequest {
    version::Version installed;
    version::Version latest;
    std::string programFolder;  // holds update.ini
    platform::WindowHandle notifyWindow = platform::kNoWindow;
    platform::Prompts* prompts = nullptr;  // borrowed: tells the user when the server is down
    std::atomic<bool> cancel{false};       // the window is closing: end quietly
};

// Reads the version list from the update web server of the program folder's
// update.ini into
// latest and posts 1135. A server that cannot be reached or answers with an
// error status is told to the user, and latest becomes installed. A list
// with an empty line among its first three gives nothing and posts nothing.
unsigned UpdateCheckThread(void* request);

}  // namespace corvane
