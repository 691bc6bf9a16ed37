/*
 * Worker side of the update. CheckThread asks the web server what there is and fills UpdateState
 * with the latest version, the message to show, the files to fetch or a refusal. DownloadThread
 * closes the running main program and fetches each listed file over FTP into tempFolder, posting
 * percent steps as it goes. Each runs as a Job, and the Job posts kMsgCheckDone or
 * kMsgDownloadDone to dialogWindow when the thread returns. Both threads always return true, so
 * results travel only in state fields.
 */
#include <QString>
#include <chrono>
#include <filesystem>

#include "common/update/signed_release.h"
#include "common/update/version_list.h"
#include "fennup/update_state.h"
#include "platform/net/http_client.h"
#include "platform/qt/title_channel.h"

namespace fennup {

using namespace update;
namespace {

void PostStep(const UpdateState& state, unsigned step) {
    // The step number goes in wParam and kCheckStep in lParam.
    platform::PostUserMessage(state.dialogWindow, kMsgStep, step, kCheckStep);
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    // Each line ends with "\r\n", the last one too: {"a","b"} gives "a\r\nb\r\n".
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

}  // namespace

// With release keys (always, in a build with one) the signed manifest alone
// says what there is: its version, its notes, its files. A build without
// a key reads the plain lists.
bool CheckThread(UpdateState& state, const platform::StopToken& stop) {
    // The flag is passed to each HTTP request, so a transfer stops part-way when cancelled.
    const std::atomic<bool>* cancel = stop.Flag();
    auto finish = [] { return true; };
    if (!state.settings.error.empty()) {
        state.message = state.settings.error;
        if (state.prompts) state.prompts->Tell(state.settings.error);
        return finish();
    }
    const std::string base = state.settings.webServer;
    // The version list is fetched in both modes. In the signed mode only its success is used, as a
    // sign the server can be reached.
    const platform::HttpAnswer versions =
        platform::HttpGetText(base + update::kVersionListPath, cancel);
    // Stop is checked before ok, so a cancelled fetch is not reported as the server being
    // unavailable.
    if (stop.StopRequested()) return finish();
    if (!versions.ok) {
        if (state.prompts)
            state.prompts->Tell("The update server is not available. Please try later!");
        return finish();  // latest stays 0.0.0: nothing was found, nothing is offered
    }
    PostStep(state, 0);
    if (!state.settings.publicKeys.empty()) {
        const update::SignedRelease release =
            update::FetchSignedRelease(state.settings, state.installed, cancel);
        if (stop.StopRequested()) return finish();
        PostStep(state, 2);
        // The refusal goes into both fields. latest stays 0.0.0, and the dialog shows the refusal
        // text.
        if (!release.refusal.empty()) {
            state.refusal = release.refusal;
            state.message = release.refusal;
        } else if (release.manifest.version == state.installed) {
            state.message = kUpToDate;
        } else {
            state.latest = release.manifest.version;
            // Empty notes give a message of the program name and the version, such as "... 2.4.0".
            state.message = release.manifest.notes.empty()
                                ? "Corvane " + version::FormatVersion(state.latest)
                                : release.manifest.notes;
            state.downloads.entries = release.manifest.files;
            state.downloads.afterInstallDocument = release.manifest.document;
        }
        return finish();
    }

    const platform::HttpAnswer list =
        platform::HttpGetText(base + update::kDownloadListPath, cancel);
    // A failed download list ends the check silently, with the message left empty.
    if (!list.ok || stop.StopRequested()) return finish();
    PostStep(state, 1);
    state.downloads = ParseDownloadList(list.lines);

    const platform::HttpAnswer broadcast =
        platform::HttpGetText(base + update::kBroadcastListPath, cancel);
    if (!broadcast.ok || stop.StopRequested()) return finish();
    PostStep(state, 2);

    // The broadcast list is fetched even when the versions then turn out to match.
    const version::Version server = update::ReadVersionList(versions.lines);
    if (server == state.installed) {
        state.message = kUpToDate;
        state.downloads.entries.clear();
        return finish();
    }
    state.latest = server;
    state.message = JoinLines(broadcast.lines);
    return finish();
}

bool DownloadThread(UpdateState& state, const platform::StopToken& stop) {
    // The running Corvane of this installation closes before its files change.
    state.corvaneClosed = platform::CloseWindowByTitle(
        QString::fromStdString("Corvane " + version::FormatVersion(state.installed)),
        QString::fromStdString(state.programFolder));
    std::uint64_t total = 0;
    // Percentages are based on the listed sizes, not the bytes the server sends.
    for (const DownloadEntry& entry : state.downloads.entries) total += entry.size;
    std::uint64_t done = 0;
    long shownPercent = -1;
    for (const DownloadEntry& entry : state.downloads.entries) {
        const std::optional<std::string> url =
            platform::UrlWithPath(state.settings.ftpServer, entry.remotePath);
        // Any failure stops the loop. Later entries are not fetched, and downloadError names the
        // file.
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
        // Stop is checked before the error, so a cancel is not reported as a failed download.
        if (stop.StopRequested()) break;
        if (!error.empty()) {
            state.downloadError = entry.localName + ": " + error;
            break;
        }
        // This advances by the listed size, so the next file's percentages start from the right
        // base.
        done += entry.size;
    }
    return true;
}

std::unique_ptr<platform::Job> StartCheckJob(UpdateState& state, platform::UiCallQueue* notify) {
    // The Job posts kMsgCheckDone to the dialog after CheckThread returns.
    return platform::Job::Start(
        [&state](const platform::StopToken& stop) { return CheckThread(state, stop); },
        {state.dialogWindow, kMsgCheckDone}, notify);
}

std::unique_ptr<platform::Job> StartDownloadJob(UpdateState& state, platform::UiCallQueue* notify) {
    // Same as StartCheckJob, but the done message is kMsgDownloadDone.
    return platform::Job::Start(
        [&state](const platform::StopToken& stop) { return DownloadThread(state, stop); },
        {state.dialogWindow, kMsgDownloadDone}, notify);
}

}  // namespace fennup
