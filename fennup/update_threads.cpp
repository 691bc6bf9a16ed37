#include <QString>
#include <chrono>
#include <filesystem>

#include "fennup/release_manifest.h"
#include "fennup/update_state.h"
#include "net/http_client.h"
#include "qt/title_channel.h"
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

// With a public key configured, the files come only from the signed
// release manifest; the plain list's entries are dropped.
void ApplySignedRelease(UpdateState& state, const version::Version& announced) {
    const std::string manifestUrl = state.settings.webServer + kManifestPath;
    const platform::HttpAnswer manifest =
        platform::HttpGetText(manifestUrl, &state.cancelRequested);
    const platform::HttpAnswer signature =
        platform::HttpGetText(manifestUrl + kSignatureSuffix, &state.cancelRequested);
    ReleaseManifest release;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    state.refusal =
        AcceptRelease(state.settings.publicKey, manifest.ok ? manifest.body : std::string(),
                      signature.ok ? signature.body : std::string(), announced, state.installed,
                      std::chrono::duration_cast<std::chrono::seconds>(now).count(), release);
    state.downloads.entries = state.refusal.empty() ? release.files : std::vector<DownloadEntry>();
    state.downloads.afterInstallDocument = state.refusal.empty() ? release.document : "";
}

}  // namespace

unsigned CheckThread(void* argument) {
    UpdateState& state = *static_cast<UpdateState*>(argument);
    const std::atomic<bool>* cancel = &state.cancelRequested;
    auto finish = [&] {
        platform::PostUserMessage(state.dialogWindow, kMsgCheckDone);
        return 0u;
    };
    const std::string base = state.settings.webServer;
    const platform::HttpAnswer versions =
        platform::HttpGetText(base + update::kVersionListPath, cancel);
    if (state.cancelRequested) return finish();
    if (!versions.ok) {
        if (state.prompts)
            state.prompts->Tell("The update server is not available. Please try later!");
        state.latest = state.installed;
        return finish();
    }
    PostStep(state, 0);

    const platform::HttpAnswer list =
        platform::HttpGetText(base + update::kDownloadListPath, cancel);
    if (!list.ok || state.cancelRequested) return finish();
    PostStep(state, 1);
    state.downloads = ParseDownloadList(list.lines);

    const platform::HttpAnswer broadcast =
        platform::HttpGetText(base + update::kBroadcastListPath, cancel);
    if (!broadcast.ok || state.cancelRequested) return finish();
    PostStep(state, 2);

    const version::Version server = update::ReadVersionList(versions.lines);
    if (server == state.installed) {
        state.message = kUpToDate;
        state.downloads.entries.clear();
        return finish();
    }
    state.latest = server;
    state.message = JoinLines(broadcast.lines);
    if (!state.settings.publicKey.empty()) {
        ApplySignedRelease(state, server);
        if (!state.refusal.empty()) state.message = state.refusal + "\r\n" + state.message;
    }
    return finish();
}

unsigned DownloadThread(void* argument) {
    UpdateState& state = *static_cast<UpdateState*>(argument);
    // The running Corvane of this installation closes before its files change.
    platform::CloseWindowByTitle(
        QString::fromStdString("Corvane " + version::FormatVersion(state.installed)),
        QString::fromStdString(state.programFolder));
    std::uint64_t total = 0;
    for (const DownloadEntry& entry : state.downloads.entries) total += entry.size;
    std::uint64_t done = 0;
    long shownPercent = -1;
    for (const DownloadEntry& entry : state.downloads.entries) {
        const std::optional<std::string> url =
            platform::UrlWithPath(state.settings.ftpServer, entry.remotePath);
        if (!url) {
            state.downloadError = entry.localName + ": the server path is refused";
            break;
        }
        const std::string local =
            (std::filesystem::path(state.tempFolder) / entry.localName).string();
        const std::string error = platform::FtpDownload(
            *url, state.settings.ftpUser, state.settings.ftpPassword, local, entry.size,
            &state.cancelRequested, [&](std::uint64_t bytes) {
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
