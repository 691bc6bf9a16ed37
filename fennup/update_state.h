#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/update/download_list.h"
#include "common/update/update_settings.h"
#include "common/version/version_file.h"
#include "platform/core/job.h"
#include "platform/core/prompts.h"
#include "platform/core/window_registry.h"

namespace fennup {

using update::DownloadEntry;
using update::DownloadList;

// User messages of Fennup's dialog.
constexpr unsigned kMsgStep = platform::kWmUser + 100;          // 1124
constexpr unsigned kMsgCheckDone = platform::kWmUser + 111;     // 1135
constexpr unsigned kMsgDownloadDone = platform::kWmUser + 121;  // 1145
constexpr unsigned kMsgCancel = platform::kWmUser + 130;        // 1154
// lParam of 1124: whose step it is; wParam carries the number itself.
constexpr long kCheckStep = 1;
constexpr long kDownloadPercent = 2;

constexpr const char* kUpToDate = "Your Corvane is up to date";

// What the check and download threads share with the dialog. The threads
// write it only before posting their final message.
struct UpdateState {
    version::Version installed;
    std::string programFolder;  // the installation: update.ini, temp/, the programs
    version::Version latest;    // 0.0.0 until a different version is found
    std::string message;
    DownloadList downloads;
    std::string refusal;  // why a signed update was refused: nothing is downloaded
    std::string tempFolder;
    update::UpdateSettings settings;
    platform::WindowHandle dialogWindow = platform::kNoWindow;
    platform::Prompts* prompts = nullptr;  // borrowed
    int workerRunning = 0;
    std::string downloadError;  // why the download stopped, if it did
    // The download closed the running Corvane: however the update ends,
    // Corvane is started again.
    std::atomic<bool> corvaneClosed{false};
};

// The check of the update server (its job ends with kMsgCheckDone) and the
// download of the files it found (kMsgDownloadDone); both stop between
// transfers, and within one, once stop is requested.
bool CheckThread(UpdateState& state, const platform::StopToken& stop);
bool DownloadThread(UpdateState& state, const platform::StopToken& stop);

// Start either as a job; state is borrowed for the job's life.
std::unique_ptr<platform::Job> StartCheckJob(UpdateState& state, platform::UiCallQueue* notify);
std::unique_ptr<platform::Job> StartDownloadJob(UpdateState& state, platform::UiCallQueue* notify);

}  // namespace fennup
