#include <QSettings>

#include "corvane/app/tarnbrook_dlg.h"
#include "platform/qt/shell.h"

namespace corvane {

// The check against the update server, started once per window unless
// Help > Check for Updates at Start is off. An unreachable server is told
// in the status line: many hospital computers are never online.
void CTarnbrookDlg::StartUpdateCheck() {
    if (m_bUpdateCheckRunning) {
        m_prompts->Tell("The system is checking for the latest update");
        return;
    }
    m_updateRequest.installed = m_nVersion;
    m_updateRequest.notifyWindow = m_sink.handle();
    m_updateRequest.prompts = nullptr;
    m_updateRequest.programFolder = m_strProgramFolder;
    if (!m_bCheckForUpdates || !CheckAtStart()) return;
    m_pUpdateThread = StartUpdateCheckJob(m_updateRequest, &m_uiCalls.queue());
    m_bUpdateCheckRunning = true;
}

// kMsgUpdateChecked: any difference from the installed version, even a lower
// one, starts the updater.
void CTarnbrookDlg::OnUpdateChecked() {
    m_bUpdateCheckRunning = false;
    if (m_updateRequest.serverUnavailable) {
        m_staticStatus->setText(
            "The update server is not available; Help > Update tries again, and Corvane at its "
            "next start");
        return;
    }
    if (!m_updateRequest.problem.empty()) {
        m_staticStatus->setText(QString::fromStdString(m_updateRequest.problem));
        return;
    }
    if (m_updateRequest.latest != m_updateRequest.installed) LaunchUpdater();
}

bool CTarnbrookDlg::CheckAtStart() {
    return QSettings().value(kCheckAtStartSetting, true).toBool();
}

void CTarnbrookDlg::SetCheckAtStart(bool on) {
    QSettings().setValue(kCheckAtStartSetting, on);
}

void CTarnbrookDlg::OnUpdate() {
    LaunchUpdater();
}

void CTarnbrookDlg::LaunchUpdater() {
    const version::Version& v = m_updateRequest.installed;
    const std::string parameters =
        std::to_string(v.major) + " " + std::to_string(v.minor) + " " + std::to_string(v.build);
    // The updater beside this program, never one from wherever Corvane was started.
    platform::ShellOpenProgram(m_strProgramFolder + "/Fennup", parameters, m_strProgramFolder);
}

}  // namespace corvane
