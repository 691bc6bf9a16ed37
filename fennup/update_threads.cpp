#include <QString>
#include <chrono>
#include <filesystem>

#include "common/update/version_list.h"
#include "common/update/release_manifest.h"
#include "fennup/update_state.h"
#include "platform/net/http_client.h"
#include "platform/qt/title_channel.h"

namespace fennup {

using namespace update;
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
void ApplySignedRelease(UpdateState& state, const version::Version& announced,
                        const std::atomic<bool>* cancel) {
    const std::string manifestUrl = state.settings.webServer + kManifestPath;
    const platform::HttpAnswer manifest = platform::HttpGetText(manifestUrl, cancel);
    const platform::HttpAnswer signature =
        platform::HttpGetText(manifestUrl + kSignatureSuffix, cancel);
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

bool CheckThread(UpdateState& state, const platform::StopToken& stop) {
    const std::atomic<bool>* cancel = stop.Flag();
    auto finish = [] { return true; };
    const std::string base = state.settings.webServer;
    const platform::HttpAnswer versions =
        platform::HttpGetText(base + update::kVersionListPath, cancel);
    if (stop.StopRequested()) return finish();
    if (!versions.ok) {
        if (state.prompts)
            state.prompts->Tell("The update server is not available. Please try later!");
        return finish();  // latest stays 0.0.0: nothing was found, nothing is offered
    }
    PostStep(state, 0);

    const platform::HttpAnswer list =
        platform::HttpGetText(base + update::kDownloadListPath, cancel);
    if (!list.ok || stop.StopRequested()) return finish();
    PostStep(state, 1);
    state.downloads = ParseDownloadList(list.lines);

    const platform::HttpAnswer broadcast =
        platform::HttpGetText(base + update::kBroadcastListPath, cancel);
    if (!broadcast.ok || stop.StopRequested()) return finish();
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
        ApplySignedRelease(state, server, cancel);
        if (!state.refusal.empty()) state.message = state.refusal + "\r\n" + state.message;
    }
    return finish();
}

bool DownloadThread(UpdateState& state, const platform::StopToken& stop) {
    // The running Corvane of this installation closes before its files change.
    state.corvaneClosed = platform::CloseWindowByTitle(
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
            stop.Flag(), [&](std::uint64_t bytes) {
                // One message per per cent of the total, however small the total.
                const long percent = total ? long((done + bytes) * 100 / total) : 0;
                if (percent != shownPercent) {
                    shownPercent = percent;
                    platform::PostUserMessage(state.dialogWindow, kMsgStep,
                                              std::uintptr_t(std::min(percent, 99L)),
                                              kDownloadPercent);
                }
            });
        if (stop.StopRequested()) break;
        if (!error.empty()) {
            state.downloadError = entry.localName + ": " + error;
            break;
        }
        done += entry.size;
    }
    return true;
}

std::unique_ptr<platform::Job> StartCheckJob(UpdateState& state, platform::UiCallQueue* notify) {
    return platform::Job::Start(
        [&state](const platform::StopToken& stop) { return CheckThread(state, stop); },
        {state.dialogWindow, kMsgCheckDone}, notify);
}

std::unique_ptr<platform::Job> StartDownloadJob(UpdateState& state, platform::UiCallQueue* notify) {
    return platform::Job::Start(
        [&state](const platform::StopToken& stop) { return DownloadThread(state, stop); },
        {state.dialogWindow, kMsgDownloadDone}, notify);
}

}  // namespace fennup
