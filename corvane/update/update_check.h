#pragma once

#include <memory>
#include <string>

#include "common/version/version_file.h"
#include "platform/core/job.h"
#include "platform/core/prompts.h"
#include "platform/core/window_registry.h"

namespace corvane {

constexpr const char* kServerUnavailable = "The update server is not available. Please try later!";

// Hand-over record of the update check.
struct UpdateRequest {
    version::Version installed;
    version::Version latest;
    std::string programFolder;  // holds update.ini
    platform::WindowHandle notifyWindow = platform::kNoWindow;
    // Borrowed: tells the user when the server is down; null leaves that
    // to the window (serverUnavailable).
    platform::Prompts* prompts = nullptr;
    bool serverUnavailable = false;
};

// Reads the version list from the update web server of the program folder's
// update.ini into latest; answers whether its job posts kMsgUpdateChecked. A server that
// cannot be reached or answers with an error status is told to the user (or
// noted in serverUnavailable), and latest becomes installed. A list with an empty line among its
// first three gives nothing and posts nothing; a stopped check ends quietly.
bool UpdateCheckThread(UpdateRequest& request, const platform::StopToken& stop);

// Starts the check as a job; request is borrowed for the job's life.
std::unique_ptr<platform::Job> StartUpdateCheckJob(UpdateRequest& request,
                                                   platform::UiCallQueue* notify = nullptr);

}  // namespace corvane
