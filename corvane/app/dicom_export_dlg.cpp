#include "corvane/app/dicom_export_dlg.h"

#include <QObject>
#include <QProgressBar>
#include <memory>

#include "corvane/app/dicom_copy.h"
#include "corvane/controls/progress_bar.h"
#include "corvane/messages/user_messages.h"
#include "platform/core/job.h"
#include "platform/qt/qt_message_sink.h"

namespace corvane {

namespace {

// One export on a job: steps its progress bar file by file, stops on
// Cancel, and tells the outcome; frees itself then, or with parent (whose
// closing waits for the job).
class DicomExportRunner : public QObject {
  public:
    DicomExportRunner(DicomExportRequest request, platform::Prompts& prompts, QWidget* parent)
        : QObject(parent), m_prompts(prompts), m_folder(request.folder), m_sink(this) {
        m_progress = std::make_unique<CTarnProgressBar>(parent);
        m_progress->m_hOwnerWnd = m_sink.handle();
        m_progress->setWindowTitle("Export DICOM");
        m_progress->SetLabel(QString::fromStdString("Exporting DICOM files to " + m_folder));
        m_progress->SetRangeMax(std::max(int(request.files.size()) - 1, 0));
        m_progress->bar()->setValue(0);
        m_progress->show();
        const platform::WindowHandle window = m_sink.handle();
        m_job = platform::Job::Start(
            [this, request = std::move(request), window](const platform::StopToken& stop) {
                m_outcome = ExportDicom(request, stop.Flag(), [window] {
                    platform::PostUserMessage(window, kMsgProgressStep);
                });
                return true;
            },
            {window, kMsgDicomExported});
    }
    ~DicomExportRunner() override {
        if (m_job) {
            m_job->RequestStop();
            m_job->Wait();
        }
    }

  protected:
    bool event(QEvent* event) override {
        if (event->type() != platform::UserMessageEvent::Type()) return QObject::event(event);
        const unsigned message = static_cast<platform::UserMessageEvent*>(event)->message().number;
        if (message == kMsgProgressStep) {
            m_progress->bar()->setValue(m_progress->bar()->value() + 1);
        } else if (message == kMsgCancel) {
            m_progress->SetLabel("Stopping after the current file...");
            if (m_job) m_job->RequestStop();
        } else if (message == kMsgDicomExported) {
            Finish();
        }
        return true;
    }

  private:
    void Finish() {
        const std::string failure = m_job->Failure();
        m_job.reset();
        m_progress->hide();
        if (!failure.empty()) m_outcome.error = failure;
        std::string text, details;
        for (const ExportLine& line : ExportLines(m_outcome, m_folder)) {
            if (line[0] == "exported") {
                text = "Exported " + line[2] + " DICOM files with a DICOMDIR to " + m_folder;
            } else if (line[0] == "error" && line[1] == m_folder) {
                text = "The DICOM export failed: " + line[2];
            } else {
                details += line[1] + ": " + line[2] + "\n";
            }
        }
        if (details.empty()) {
            m_prompts.Tell(text);
        } else {
            m_prompts.TellWithDetails(text, details);
        }
        deleteLater();
    }

    platform::Prompts& m_prompts;
    std::string m_folder;
    platform::QtMessageSink m_sink;
    std::unique_ptr<CTarnProgressBar> m_progress;
    DicomExportOutcome m_outcome;
    std::unique_ptr<platform::Job> m_job;
};

}  // namespace

std::string ExportDicomInteractively(const CTarnCatalog& catalogue, const std::vector<int>& series,
                                     platform::Prompts& prompts, QWidget* parent,
                                     const std::string& startFolder) {
    const std::optional<std::string> folder =
        prompts.PickFolder({startFolder, "Export DICOM to (an empty folder, a disc or a stick)"});
    if (!folder) return "";
    const bool anonymize = prompts.Ask(kDeidentifyQuestion);
    new DicomExportRunner({FilesOfSeries(catalogue, series), *folder, anonymize}, prompts, parent);
    return *folder;
}

}  // namespace corvane
