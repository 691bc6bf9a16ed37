#include <filesystem>

#include "fennup/update_state.h"
#include "fennup/verification.h"
#include "net/http_client.h"
#include "update/version_list.h"

namespace fennup {
namespace {

void PostStep(const UpdateState& state, unsigned step) {
    platform::PostUserMessage(state.dialogWindow, kMsgStep, step, kCheckStep);
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

}  // namespace

unsigned CheckThread(void* argument) {
    UpdateState& state = *static_cast<UpdateState*>(argument);
    const std::string base = state.settings.webServer;
    const platform::HttpAnswer versions = platform::HttpGetText(base + update::kVersionListPath);
    if (!versions.ok) {
        if (state.prompts)
            state.prompts->Tell("The update server is not available. Please try later!");
        state.latest = state.installed;
        platform::PostUserMessage(state.dialogWindow, kMsgCheckDone);
        return 0;
    }
    PostStep(state, 0);

    const std::string listUrl = base + update::kDownloadListPath;
    const platform::HttpAnswer list = platform::HttpGetText(listUrl);
    if (!list.ok) {
        platform::PostUserMessage(state.dialogWindow, kMsgCheckDone);
        return 0;
    }
    PostStep(state, 1);
    bool trusted = true;
    if (!state.settings.publicKey.empty()) {
        const platform::HttpAnswer signature = platform::HttpGetText(listUrl + ".sig");
        trusted =
            signature.ok && VerifyEd25519(state.settings.publicKey, list.body, signature.body);
    }
    state.downloads = ParseDownloadList(list.lines);
    if (!trusted) {
        // An unsigned or wrongly signed list is never acted on.
        state.downloads.entries.clear();
        state.downloads.afterInstallDocument.clear();
    }

    const platform::HttpAnswer broadcast = platform::HttpGetText(base + update::kBroadcastListPath);
    if (!broadcast.ok) {
        platform::PostUserMessage(state.dialogWindow, kMsgCheckDone);
        return 0;
    }
    PostStep(state, 2);

    const version::Version server = update::ReadVersionList(versions.lines);
    if (server == state.installed) {
        state.message = kUpToDate;
    } else {
        state.latest = server;
        state.message = JoinLines(broadcast.lines);
    }
    if (!trusted) {
        state.message =
            "The download list is not signed correctly; nothing will be downloaded.\r\n" +
            state.message;
    }
    platform::PostUserMessage(state.dialogWindow, kMsgCheckDone);
    return 0;
}

unsigned DownloadThread(void* argument) {
    UpdateState& state = *static_cast<UpdateState*>(argument);
    std::uint64_t total = 0;
    for (const DownloadEntry& entry : state.downloads.entries) total += entry.size;
    std::uint64_t done = 0;
    long shownPercent = -1;
    for (const DownloadEntry& entry : state.downloads.entries) {
        const std::string local =
            (std::filesystem::path(state.tempFolder) / entry.localName).string();
        const std::string error = platform::FtpDownload(
            state.settings.ftpServer + entry.remotePath, state.settings.ftpUser,
            state.settings.ftpPassword, local, &state.cancelRequested, [&](std::uint64_t bytes) {
                // One message per per cent of the total, however small the total.
                const long percent = total ? long((done + bytes) * 100 / total) : 0;
                if (percent != shownPercent) {
                    shownPercent = percent;
                    platform::PostUserMessage(state.dialogWindow, kMsgStep,
                                              std::uintptr_t(std::min(percent, 99L)),
                                              kDownloadPercent);
                }
            });
        if (state.cancelRequested) break;
        if (!error.empty()) {
            state.downloadError = entry.localName + ": " + error;
            break;
        }
        done += entry.size;
    }
    platform::PostUserMessage(state.dialogWindow, kMsgDownloadDone);
    return 0;
}

}  // namespace fennup
