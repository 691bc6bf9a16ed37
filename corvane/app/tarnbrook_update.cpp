#include <QDir>

#include "app/tarnbrook_dlg.h"
#include "qt/shell.h"

namespace corvane {

// The check against the update server is started here once per window.
void CTarnbrookDlg::StartUpdateCheck() {
    if (m_bUpdateCheckRunning) {
        m_prompts->Tell("The system is checking for the latest update");
        return;
    }
    m_updateRequest.installed = m_nVersion;
    m_updateRequest.notifyWindow = m_sink.handle();
}

void CTarnbrookDlg::OnUpdate() { LaunchUpdater(); }

void CTarnbrookDlg::LaunchUpdater() {
    const version::Version& v = m_updateRequest.installed;
    const std::string parameters =
        std::to_string(v.major) + " " + std::to_string(v.minor) + " " + std::to_string(v.build);
    platform::ShellOpenProgram("Fennup", parameters, QDir::currentPath().toStdString());
}

}  // namespace corvane
