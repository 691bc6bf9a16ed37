/*
 * Runs one update check on a job thread: it reads the update settings from the program folder,
 * downloads the version list from the configured web server, and fills latest, problem and
 * serverUnavailable in the borrowed UpdateRequest. StartUpdateCheckJob wraps UpdateCheckThread in
 * a platform job aimed at notifyWindow with kMsgUpdateChecked. Every path that answers true after
 * a failure sets latest to installed, so the window finds no newer version.
 */
#include "corvane/update/update_check.h"

#include "common/update/signed_release.h"
#include "common/update/update_settings.h"
#include "common/update/version_list.h"
#include "corvane/messages/user_messages.h"
#include "platform/net/http_client.h"

namespace corvane {

bool UpdateCheckThread(UpdateRequest& request, const platform::StopToken& stop) {
    const update::UpdateSettings settings = update::LoadUpdateSettings(
        update::SettingsPath(request.programFolder), request.releaseKeys);
    // The assignment comes before the check, so a good load also clears a text left in problem by
    // an earlier run of the same request.
    request.problem = settings.error;
    if (!settings.error.empty()) {
        request.latest = request.installed;
        return true;
    }
    const platform::HttpAnswer answer =
        platform::HttpGetText(settings.webServer + update::kVersionListPath, stop.Flag());
    // A stop raised during the download answers false, which leaves request with whatever the
    // steps above already wrote.
    if (stop.StopRequested()) return false;
    request.serverUnavailable = !answer.ok;
    if (!answer.ok) {
        if (request.prompts) request.prompts->Tell(kServerUnavailable);
        request.latest = request.installed;
        return true;
    }
    if (!settings.publicKeys.empty()) {
        // Whatever the list says: a list can be held back or forged, the
        // signed release cannot.
        const update::SignedRelease release =
            update::FetchSignedRelease(settings, request.installed, stop.Flag());
        if (stop.StopRequested()) return false;
        request.problem = release.refusal;
        // Only an accepted release moves latest; a refusal keeps installed, so no update is
        // offered.
        request.latest = release.refusal.empty() ? release.manifest.version : request.installed;
        return true;
    }
    // Without keys the list decides alone, and a list whose first three lines are not all filled
    // answers false.
    if (answer.lines.size() < 3 || answer.lines[0].empty() || answer.lines[1].empty() ||
        answer.lines[2].empty()) {
        return false;
    }
    request.latest = update::ReadVersionList(answer.lines);
    return true;
}

std::unique_ptr<platform::Job> StartUpdateCheckJob(UpdateRequest& request,
                                                   platform::UiCallQueue* notify) {
    return platform::Job::Start(
        [&request](const platform::StopToken& stop) { return UpdateCheckThread(request, stop); },
        {request.notifyWindow, kMsgUpdateChecked}, notify);
}

}  // namespace corvane
