#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/update/update_settings.h"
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
    // The keys a release must be signed with, besides update.ini's.
    std::vector<std::string> releaseKeys = update::BuiltInReleaseKeys();
    // Why no update is looked for or offered (update.ini unreadable, the
    // server's release refused), for the status line; empty when all went well.
    std::string problem;
};

// Reads the version list from the update web server of the program folder's
// update.ini into latest; with release keys, latest is the version of the
// signed release manifest instead (installed when it is refused, with the
// reason in problem). Answers whether its job posts kMsgUpdateChecked. A server that
// cannot be reached or answers with an error status is told to the user (or
// noted in serverUnavailable), and latest becomes installed. A list with an empty line among its
// first three gives nothing and posts nothing; a stopped check ends quietly.
bool UpdateCheckThread(UpdateRequest& request, const platform::StopToken& stop);

// Starts the check as a job; request is borrowed for the job's life.
std::unique_ptr<platform::Job> StartUpdateCheckJob(UpdateRequest& request,
                                                   platform::UiCallQueue* notify = nullptr);

}  // namespace corvane
