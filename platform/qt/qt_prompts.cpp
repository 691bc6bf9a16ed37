/*
 * Puts each question and picker on Qt's standard dialogs, every one shown inside a call handed to
 * calls_.Invoke. The Qt answer is captured by reference in that call and turned into the Prompts
 * answer type only after Invoke has returned. Owner() decides which window each dialog sits over.
 * MessageBox keeps the open question box in openQuestion_ while it waits, so DismissOpenQuestion
 * can end it with No. A file or folder picker that is cancelled gives an empty path, which Chosen
 * turns into std::nullopt.
 */
#include "platform/qt/qt_prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace platform {

// Boxes and pickers come over the window the person works in (a viewer's
// save picker over the viewer), which has the keys again when they close.
QWidget* QtPrompts::Owner() const {
    // activeWindow() is null when no window of this application has focus. owner_ is a QPointer,
    // so it is also null once the borrowed widget is destroyed. With both null the dialog has no
    // parent.
    if (QWidget* active = QApplication::activeWindow()) return active;
    return owner_;
}

BoxAnswer QtPrompts::MessageBox(const std::string& text, BoxStyle style) {
    // Ok is what the Ok style returns. The question branch always overwrites it.
    BoxAnswer answer = BoxAnswer::Ok;
    calls_.Invoke([&] {
        const QString caption = QApplication::applicationName();
        const QString message = QString::fromStdString(text);
        if (style == BoxStyle::Ok) {
            QMessageBox::information(Owner(), caption, message);
            answer = BoxAnswer::Ok;
        } else {
            // Yes and No are always offered. Only YesNoAll adds YesToAll, so any other style that
            // is not Ok shows a plain Yes/No box.
            QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
            if (style == BoxStyle::YesNoAll) buttons |= QMessageBox::YesToAll;
            QMessageBox box(QMessageBox::Question, caption, message, buttons, Owner());
            // openQuestion_ points at the box only while exec() runs its own event loop. A
            // DismissOpenQuestion call that runs during that loop can end the box; before and
            // after, it finds nothing to close.
            openQuestion_ = &box;
            const int chosen = box.exec();
            openQuestion_ = nullptr;
            // Any result other than Yes or YesToAll counts as No. That includes the
            // done(QMessageBox::No) that DismissOpenQuestion sends.
            answer = chosen == QMessageBox::Yes        ? BoxAnswer::Yes
                     : chosen == QMessageBox::YesToAll ? BoxAnswer::YesToAll
                                                       : BoxAnswer::No;
        }
    });
    // answer holds what the call set inside Invoke, so it relies on Invoke having run the call by
    // the time it returns.
    return answer;
}

void QtPrompts::TellWithDetails(const std::string& text, const std::string& details) {
    calls_.Invoke([&] {
        QMessageBox box(QMessageBox::Information, QApplication::applicationName(),
                        QString::fromStdString(text), QMessageBox::Ok, Owner());
        // The details go into Qt's expandable details area rather than into the main text.
        box.setDetailedText(QString::fromStdString(details));
        box.exec();
    });
}

namespace {

// An empty path means the dialog was cancelled and becomes nullopt. Any other path is passed on as
// a std::string.
std::optional<std::string> Chosen(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

// A folder picker that, where asked, also takes a disc's DICOMDIR file (the
// file a person finds on the disc) in its folder's place.
class FolderPicker : public QFileDialog {
  public:
    FolderPicker(QWidget* owner, const FolderOffer& offer)
        : QFileDialog(owner, QString::fromStdString(offer.title),
                      QString::fromStdString(offer.start)),
          orDicomdir_(offer.orDicomdir) {
        // In Directory mode a plain accept takes a folder.
        setFileMode(QFileDialog::Directory);
        // Files are listed only when orDicomdir_ is set, so a DICOMDIR file can be selected at
        // all.
        setOption(QFileDialog::ShowDirsOnly, !orDicomdir_);
        // orDicomdir_ also switches to the Qt-drawn dialog instead of the platform's own.
        setOption(QFileDialog::DontUseNativeDialog, orDicomdir_);
    }
    // Set only on acceptance; stays empty after a cancel.
    QString chosen;

  protected:
    // One selected regular file whose name starts with "DICOMDIR" in any letter case is taken as
    // the answer. The call goes to QDialog::accept directly, so QFileDialog's folder-mode handling
    // never sees that file. With several files selected, or a folder, the normal folder accept
    // runs instead.
    void accept() override {
        const QStringList files = selectedFiles();
        const QFileInfo file(files.value(0));
        if (orDicomdir_ && files.size() == 1 && file.isFile() &&
            file.fileName().startsWith("DICOMDIR", Qt::CaseInsensitive)) {
            chosen = file.absoluteFilePath();
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
        // QFileDialog::accept may leave the dialog open, for instance by going into a typed
        // folder. chosen is therefore set only when the result really is Accepted.
        if (result() == QDialog::Accepted) chosen = selectedFiles().value(0);
    }

  private:
    const bool orDicomdir_;
};

}  // namespace

std::optional<std::string> QtPrompts::PickFolder(const FolderOffer& offer) {
    QString path;
    calls_.Invoke([&] {
        FolderPicker picker(Owner(), offer);
        // picker.chosen is copied only on acceptance, so a cancel leaves path empty and PickFolder
        // returns nullopt.
        if (picker.exec() == QDialog::Accepted) path = picker.chosen;
    });
    return Chosen(path);
}

std::optional<std::string> QtPrompts::PickOpenFile() {
    QString path;
    // getOpenFileName returns an empty string on cancel, which Chosen maps to nullopt.
    calls_.Invoke([&] { path = QFileDialog::getOpenFileName(Owner()); });
    return Chosen(path);
}

std::optional<std::string> QtPrompts::PickSaveFile(const SaveOffer& offer) {
    QString path;
    // Qt's save dialog asks before overwriting an existing file.
    calls_.Invoke([&] {
        // The caption is empty. offer.suggested is the starting name or folder and offer.filter
        // the Qt filter string. SaveOffer defaults to {}, so both can be empty.
        path = QFileDialog::getSaveFileName(Owner(), QString(),
                                            QString::fromStdString(offer.suggested),
                                            QString::fromStdString(offer.filter));
    });
    return Chosen(path);
}

std::optional<std::string> QtPrompts::AskText(const std::string& question,
                                              const std::string& initial) {
    // ok decides the outcome, not text. A cancel gives nullopt even if text was typed, while an
    // accepted empty entry returns "" — unlike the pickers, where empty means cancelled.
    bool ok = false;
    QString text;
    calls_.Invoke([&] {
        text = QInputDialog::getText(Owner(), "Corvane", QString::fromStdString(question),
                                     QLineEdit::Normal, QString::fromStdString(initial), &ok);
    });
    if (!ok) return std::nullopt;
    return text.toStdString();
}

}  // namespace platform

namespace platform {

// Returns false when no question box is waiting. Otherwise done(No) ends the box's exec(), and its
// MessageBox call returns BoxAnswer::No.
bool QtPrompts::DismissOpenQuestion() {
    if (!openQuestion_) return false;
    openQuestion_->done(QMessageBox::No);
    return true;
}

}  // namespace platform
