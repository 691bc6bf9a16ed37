/*
 * Runs a file-by-file body on a platform job behind a progress bar, and uses posted user messages
 * to get from the job's thread back to the window's thread. The body's fileDone posts a step,
 * Cancel posts a stop request, and the job's end posts an ended message; event() handles all three
 * on the window's thread. The runner is parented to the widget. It deletes itself after reporting
 * the end, or dies with the parent, whose closing stops the job and waits for it.
 */
#include "corvane/app/file_job.h"

#include <QObject>
#include <QProgressBar>
#include <algorithm>
#include <memory>

#include "corvane/controls/progress_bar.h"
#include "corvane/messages/user_messages.h"
#include "platform/qt/qt_message_sink.h"

namespace corvane {

namespace {

// One file job: steps its progress bar, stops on Cancel, reports its end;
// frees itself then, or with its parent.
class FileJobRunner : public QObject {
  public:
    FileJobRunner(FileJob job, QWidget* parent)
        : QObject(parent), m_finished(std::move(job.finished)), m_sink(this) {
        m_progress = std::make_unique<CTarnProgressBar>(parent);
        // The bar posts to its owner, so its Cancel reaches this runner's event().
        m_progress->m_hOwnerWnd = m_sink.handle();
        m_progress->setWindowTitle(QString::fromStdString(job.title));
        m_progress->SetLabel(QString::fromStdString(job.label));
        // std::max keeps the top of the range at 0 when the job has no files.
        m_progress->SetRangeMax(std::max(job.files - 1, 0));
        m_progress->bar()->setValue(0);
        m_progress->show();
        // Only the handle goes into the job's closure: fileDone posts a message and touches no
        // widget from the job's thread.
        const platform::WindowHandle window = m_sink.handle();
        m_job = platform::Job::Start(
            [body = std::move(job.body), window](const platform::StopToken& stop) {
                body(stop, [window] { platform::PostUserMessage(window, kMsgProgressStep); });
                return true;
            },
            {window, kMsgFileJobEnded});
    }
    ~FileJobRunner() override {
        // A job still running when the runner goes with its parent is asked to stop and is waited
        // for, so it cannot post after the sink is gone.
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
        } else if (message == kMsgFileJobEnded) {
            // The failure is read before the job is released; releasing it also keeps the
            // destructor from waiting on a job already ended.
            const std::string failure = m_job->Failure();
            m_job.reset();
            m_progress->hide();
            m_finished(failure);
            // Deleted later rather than here, because this runs inside the runner's own event
            // handler.
            deleteLater();
        }
        return true;
    }

  private:
    std::function<void(const std::string&)> m_finished;
    platform::QtMessageSink m_sink;
    std::unique_ptr<CTarnProgressBar> m_progress;
    std::unique_ptr<platform::Job> m_job;
};

}  // namespace

void StartFileJob(FileJob job, QWidget* parent) {
    // The pointer is not kept: the runner owns itself through its Qt parent and deleteLater.
    new FileJobRunner(std::move(job), parent);
}

}  // namespace corvane
