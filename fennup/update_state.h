#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "core/prompts.h"
#include "core/window_registry.h"
#include "fennup/download_list.h"
#include "update/update_settings.h"
#include "version/version_file.h"

namespace fennup {

// User messages of Fennup's dialog.
constexpr unsigned kMsgStep = platform::kWmUser + 100;          // 1124
constexpr unsigned kMsgCheckDone = platform::kWmUser + 111;     // 1135
constexpr unsigned kMsgDownloadDone = platform::kWmUser + 121;  // 1145
constexpr unsigned kMsgCancel = platform::kWmUser + 130;        // 1154
// lParam of 1124: whose step it is; wParam carries the number itself.
constexpr long kCheckStep = 1;
constexpr long kDownloadPercent = 2;

constexpr const char* kUpToDate = "Your Corvane is update to date";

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
    std::atomic<bool> cancelRequested{false};
    std::string downloadError;  // why the download stopped, if it did
};

unsigned CheckThread(void* state);
unsigned DownloadThread(void* state);

}  // namespace fennup
