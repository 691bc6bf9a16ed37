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
// The Online Database window's: a study query ended, an image arrived
// (wParam images so far, lParam images in all), a retrieve ended, a study's
// series query ended (wParam the query's number); an archive's test ended.
constexpr unsigned kMsgOnlineQueried = platform::kWmUser + 140;    // 1164
constexpr unsigned kMsgOnlineImage = platform::kWmUser + 141;      // 1165
constexpr unsigned kMsgOnlineRetrieved = platform::kWmUser + 142;  // 1166
constexpr unsigned kMsgOnlineSeries = platform::kWmUser + 143;     // 1167
constexpr unsigned kMsgOnlineTested = platform::kWmUser + 144;     // 1168
// Opening a disc or folder tree: files found so far (wParam), and the end
// of the search for them.
constexpr unsigned kMsgTreeFilesFound = platform::kWmUser + 150;  // 1174
constexpr unsigned kMsgTreePlanned = platform::kWmUser + 151;     // 1175
// The header of the image the preview shows has been read from its file.
constexpr unsigned kMsgHeaderRead = platform::kWmUser + 152;  // 1176
// The volume for a reformat window is built (or refused).
constexpr unsigned kMsgVolumeBuilt = platform::kWmUser + 153;  // 1177
// A file job (a DICOM export, a send) has ended or stopped; kMsgProgressStep
// steps its progress file by file.
constexpr unsigned kMsgFileJobEnded = platform::kWmUser + 154;  // 1178
constexpr unsigned kMsgViewerClosed = platform::kWmUser + 500;     // 1524

}  // namespace corvane
