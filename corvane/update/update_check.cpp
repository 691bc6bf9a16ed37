#include "update/update_check.h"

#include "catalogue/corvane_messages.h"
#include "net/http_client.h"
#include "update/update_settings.h"
#include "update/version_list.h"

namespace corvane {

unsigned UpdateCheckThread(void* argument) {
    UpdateRequest& request = *static_cast<UpdateRequest*>(argument);
    const update::UpdateSettings settings =
        update::LoadUpdateSettings(update::SettingsPath(request.programFolder));
    const platform::HttpAnswer answer =
        platform::HttpGetText(settings.webServer + update::kVersionListPath, &request.cancel);
    if (request.cancel) return 0;
    if (!answer.ok) {
        if (request.prompts) request.prompts->Tell(kServerUnavailable);
        request.latest = request.installed;
        platform::PostUserMessage(request.notifyWindow, kMsgUpdateChecked);
        return 0;
    }
    if (answer.lines.size() < 3 || answer.lines[0].empty() || answer.lines[1].empty() ||
        answer.lines[2].empty()) {
        return 0;
    }
    request.latest = update::ReadVersionList(answer.lines);
    platform::PostUserMessage(request.notifyWindow, kMsgUpdateChecked);
    return 0;
}

}  // namespace corvane
