/*
 * The dialog runs an update as two worker jobs that share m_state with it. The constructor loads
 * the settings, points the workers at this window and starts the check job. The jobs post user
 * messages: step messages move the progress bar, and each job's done message calls OnCheckDone or
 * OnDownloadDone through event(). An OK click then closes the dialog, reports a refusal, or starts
 * the download; when the download ends, the dialog installs the files, removes the download
 * folder, starts the main program again and may open a document. Cancel and the destructor stop a
 * running job and wait for it while the UI call queue is still serviced.
 */
#include "fennup/fennup_dlg.h"

#include <sys/stat.h>

#include <QAction>
#include <QDir>
#include <QMessageBox>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "fennup/installer.h"
#include "platform/qt/dialog_units.h"
#include "platform/qt/qt_prompts.h"
#include "platform/qt/shell.h"

namespace fennup {
CFennupDlg::CFennupDlg(const version::Version& installed, platform::Prompts* prompts,
                       std::string programFolder, QWidget* parent)
    : QDialog(parent),
      m_ownPrompts(prompts ? nullptr
                           : std::make_unique<platform::QtPrompts>(this, m_uiCalls.queue())),
      m_prompts(prompts ? prompts : m_ownPrompts.get()) {
    setObjectName(QString::number(kIdDialog));
    setWindowTitle("Corvane Update...");
    const platform::DialogUnits du(font());
    setFixedSize(du.X(320), du.Y(242));
    m_version = platform::PlaceControl(new QLabel(this), 1001, du.Rect(7, 7, 306, 10));
    m_progress = platform::PlaceControl(new QProgressBar(this), 1000, du.Rect(7, 22, 306, 12));
    m_status = platform::PlaceControl(new QLabel(this), 1002, du.Rect(7, 38, 306, 10));
    m_message = platform::PlaceControl(new QPlainTextEdit(this), 1020, du.Rect(7, 52, 306, 160));
    m_message->setReadOnly(true);
    // Server texts are shown as they stand, never as markup.
    m_version->setTextFormat(Qt::PlainText);
    m_status->setTextFormat(Qt::PlainText);
    (new QLabel("Updates come from the Corvane team.", this))
        ->setGeometry(du.Rect(7, 222, 140, 10));
    m_ok = platform::PlaceControl(new QPushButton("OK", this), 1, du.Rect(150, 218, 110, 16));
    m_ok->setDefault(true);
    auto* cancel =
        platform::PlaceControl(new QPushButton("Cancel", this), 2, du.Rect(263, 218, 50, 16));
    connect(m_ok, &QPushButton::clicked, this, &CFennupDlg::OnOk);
    connect(cancel, &QPushButton::clicked, this, &CFennupDlg::reject);
    // Qt windows have no system menu; the About entry is the window's context menu.
    auto* about = new QAction("&About Fennup...", this);
    about->setObjectName(QString::number(kIdAbout));
    connect(about, &QAction::triggered, this,
            [this] { QMessageBox::about(this, "About Fennup", "Fennup, Version 1.0"); });
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    m_state.installed = installed;
    m_state.programFolder = std::move(programFolder);
    // A settings error is not reported here; it sits in settings.error, and the check thread shows
    // it.
    m_state.settings = update::LoadUpdateSettings(update::SettingsPath(m_state.programFolder));
    m_state.prompts = m_prompts;
    // Workers post their step and done messages to this handle, and event() receives them.
    m_state.dialogWindow = m_sink.handle();
    m_version->setText(
        QString::fromStdString("Current Version: " + version::FormatVersion(installed)));
    // The check thread posts steps 0, 1 and 2; the signed path skips 1.
    m_progress->setRange(0, 2);
    m_progress->setValue(0);
    m_worker = StartCheckJob(m_state, &m_uiCalls.queue());
    // The done message comes through the event loop, so OnCheckDone can clear this flag only after
    // it has been set here.
    m_state.workerRunning = 1;
}

CFennupDlg::~CFennupDlg() {
    if (!m_worker) return;
    m_worker->RequestStop();
    // The wait keeps servicing the queue that QtPrompts posts to, so a worker that is showing a
    // prompt can still finish.
    m_worker->WaitServicing(m_uiCalls.queue());
}

// Every user message is consumed, including numbers that have no branch here.
bool CFennupDlg::event(QEvent* event) {
    if (event->type() != platform::UserMessageEvent::Type()) return QDialog::event(event);
    const platform::UserMessage& m = static_cast<platform::UserMessageEvent*>(event)->message();
    if (m.number == kMsgStep) {
        // lParam is not read; the bar's range shows which job is posting: 0..2 for the check,
        // 0..99 for the download.
        m_progress->setValue(int(m.wParam));
    } else if (m.number == kMsgCheckDone) {
        OnCheckDone();
    } else if (m.number == kMsgDownloadDone) {
        OnDownloadDone();
    }
    return true;
}

void CFennupDlg::OnCheckDone() {
    m_state.workerRunning = 0;
    m_message->setPlainText(QString::fromStdString(m_state.message));
    // The installed version is never offered as a new one, nor a refused one.
    if (m_state.latest.major <= 0 || m_state.latest == m_state.installed ||
        !m_state.refusal.empty()) {
        // With latest cleared, a later OK click closes the dialog instead of downloading.
        m_state.latest = {};
        m_status->setText(m_state.refusal.empty() ? "---" : "The update was refused");
        return;
    }
    const QString latest = QString::fromStdString(version::FormatVersion(m_state.latest));
    m_status->setText("New version found: " + latest);
    // The next OK click reaches StartDownload through OnOk.
    m_ok->setText("Download and install ver " + latest);
}

void CFennupDlg::OnOk() {
    // Order matters: a running job blocks everything, a refusal takes precedence over an offered
    // version, and with nothing offered OK just closes.
    if (m_state.workerRunning) {
        m_prompts->Tell("A update thread is running. Please wait");
        return;
    }
    if (!m_state.refusal.empty()) {
        // A refused signed update: Corvane keeps running, nothing is fetched.
        m_prompts->Tell(m_state.refusal);
        accept();
        return;
    }
    if (m_state.latest.major > 0) {
        StartDownload();
        return;
    }
    accept();
}

void CFennupDlg::StartDownload() {
    // A folder of our own, made new: whatever sat at its name (a link
    // elsewhere among them) goes first, and nobody else may write in it.
    const std::string temp =
        (std::filesystem::path(m_state.programFolder) / update::kDownloadFolder).string();
    std::error_code error;
    // Errors here are ignored. If anything is left at the name, mkdir fails and the user is told.
    std::filesystem::remove_all(temp, error);
    if (::mkdir(temp.c_str(), 0700) != 0) {
        m_prompts->Tell("Cannot make the download folder " + temp + " (" + std::strerror(errno) +
                        "); nothing was installed");
        accept();
        return;
    }
    // tempFolder is set only after the folder exists, so RemoveTempFolder never deletes a path
    // this dialog did not make.
    m_state.tempFolder = temp;
    m_ok->setEnabled(false);
    // DownloadThread caps its percent at 99, which matches this range.
    m_progress->setRange(0, 99);
    m_progress->setValue(0);
    QString status = "Downloading files...";
    // Only the first refused line of the download list is shown.
    if (!m_state.downloads.refusedLines.empty()) {
        status +=
            " (skipped: " + QString::fromStdString(m_state.downloads.refusedLines.front()) + ")";
    }
    m_status->setText(status);
    m_state.workerRunning = 1;
    // This replaces the finished check job with the download job.
    m_worker = StartDownloadJob(m_state, &m_uiCalls.queue());
}

void CFennupDlg::OnDownloadDone() {
    m_state.workerRunning = 0;
    m_ok->setEnabled(true);
    // The download was cancelled: there is no install, only cleanup and a restart.
    if (stopRequested()) {
        RemoveTempFolder();
        RestartCorvane();
        return;
    }
    const std::string& programFolder = m_state.programFolder;
    std::vector<std::string> installed;
    // A failed download installs nothing, but the folder is still removed and the main program
    // still restarted below.
    if (!m_state.downloadError.empty()) {
        m_prompts->Tell("The download failed, nothing was installed: " + m_state.downloadError);
    } else {
        m_status->setText("Installing updates...");
        const InstallOutcome outcome =
            InstallUpdates(programFolder, m_state.tempFolder, m_state.downloads.entries);
        if (outcome.installed) {
            installed = outcome.installedNames;
            m_status->setText("Installation complete...");
        } else {
            m_prompts->Tell(outcome.message);
        }
    }
    RemoveTempFolder();
    m_state.corvaneClosed = true;  // started again whatever became of the install
    RestartCorvane();
    // installed stays empty after any failure, so only a web address can be opened then.
    OpenAfterInstallDocument(installed);
    accept();
}

// The Corvane the download closed, as it now is installed; once.
void CFennupDlg::RestartCorvane() {
    // exchange(false) makes the restart happen at most once, whether OnDownloadDone or reject gets
    // here first.
    if (!m_state.corvaneClosed.exchange(false)) return;
    platform::ShellOpenProgram(m_state.programFolder + "/Corvane", std::string(),
                               m_state.programFolder);
}

void CFennupDlg::RemoveTempFolder() {
    // The string is empty until StartDownload has made the folder.
    if (m_state.tempFolder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(m_state.tempFolder, ignored);
}

// Only a web address or a file this installation put into the program
// folder is opened.
void CFennupDlg::OpenAfterInstallDocument(const std::vector<std::string>& installed) {
    const std::string& document = m_state.downloads.afterInstallDocument;
    const QUrl url(QString::fromStdString(document));
    // An http or https address opens as it stands. Any other text opens only when it equals a name
    // this install put in place, resolved inside the program folder.
    if (url.scheme() == "http" || url.scheme() == "https") {
        platform::ShellOpenDocument(document);
    } else if (std::find(installed.begin(), installed.end(), document) != installed.end()) {
        platform::ShellOpenDocument(
            (std::filesystem::path(m_state.programFolder) / document).string());
    }
}

void CFennupDlg::reject() {
    // During the check, tempFolder is still empty and corvaneClosed is still false, so the two
    // cleanup calls below do nothing then.
    if (m_state.workerRunning && m_worker) {
        m_worker->RequestStop();
        m_worker->WaitServicing(m_uiCalls.queue());
        m_state.workerRunning = 0;
        RemoveTempFolder();
        RestartCorvane();
    }
    QDialog::reject();
}

}  // namespace fennup
