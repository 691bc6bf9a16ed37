#pragma once

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <memory>

#include "fennup/update_state.h"
#include "platform/core/job.h"
#include "platform/core/program_folder.h"
#include "platform/core/prompts.h"
#include "platform/qt/qt_message_sink.h"
#include "platform/qt/qt_ui_calls.h"

namespace fennup {

// The updater's dialog: it checks the update server, shows what it found and,
// on OK, closes Corvane, downloads, installs and starts Corvane again.
class CFennupDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kIdDialog = 102;
    static constexpr int kIdAbout = 16;  // the About button
    // prompts is borrowed; null shows Qt's own message boxes. programFolder
    // is the installation it updates.
    explicit CFennupDlg(const version::Version& installed, platform::Prompts* prompts = nullptr,
                        std::string programFolder = platform::ProgramFolder(),
                        QWidget* parent = nullptr);
    ~CFennupDlg() override;

    const UpdateState& state() const { return m_state; }
    bool workerRunning() const { return m_state.workerRunning != 0; }
    bool stopRequested() const { return m_worker && m_worker->StopRequested(); }

  protected:
    bool event(QEvent* event) override;
    void reject() override;

  private:
    void OnOk();
    void OnCheckDone();
    void OnDownloadDone();
    void StartDownload();
    void RemoveTempFolder();
    void RestartCorvane();
    void OpenAfterInstallDocument(const std::vector<std::string>& installed);

    platform::QtUiCalls m_uiCalls;
    std::unique_ptr<platform::Prompts> m_ownPrompts;
    platform::Prompts* m_prompts;
    platform::QtMessageSink m_sink{this};
    UpdateState m_state;
    std::unique_ptr<platform::Job> m_worker;  // the check, then the download
    QLabel* m_version = nullptr;              // controls: owned by the dialog
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QPlainTextEdit* m_message = nullptr;
    QPushButton* m_ok = nullptr;
};

}  // namespace fennup
