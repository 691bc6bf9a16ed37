/*
 * Numbers the messages that catalogue jobs and viewers post to Corvane's main window, offset from
 * platform::kWmUser so they stay clear of the platform's own messages.
 */
#pragma once

#include "platform/core/user_message.h"

namespace corvane {

// The user messages of Corvane's main window.
constexpr unsigned kMsgProgressStep = platform::kWmUser + 100;      // 1124
constexpr unsigned kMsgWorkerFinished = platform::kWmUser + 110;    // 1134
constexpr unsigned kMsgUpdateChecked = platform::kWmUser + 111;     // 1135
constexpr unsigned kMsgSingleFileLoaded = platform::kWmUser + 112;  // 1136
constexpr unsigned kMsgCatalogueChanged = platform::kWmUser + 120;  // 1144
constexpr unsigned kMsgCancel = platform::kWmUser + 130;            // 1154
constexpr unsigned kMsgViewerClosed = platform::kWmUser + 500;      // 1524

}  // namespace corvane
