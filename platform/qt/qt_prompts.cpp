#include "platform/qt/qt_prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace platform {

BoxAnswer QtPrompts::MessageBox(const std::string& text, BoxStyle style) {
    BoxAnswer answer = BoxAnswer::Ok;
    calls_.Invoke([&] {
        const QString caption = QApplication::applicationName();
        const QString message = QString::fromStdString(text);
        if (style == BoxStyle::Ok) {
            QMessageBox::information(owner_, caption, message);
            answer = BoxAnswer::Ok;
        } else {
            QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
            if (style == BoxStyle::YesNoAll) buttons |= QMessageBox::YesToAll;
            QMessageBox box(QMessageBox::Question, caption, message, buttons, owner_);
            openQuestion_ = &box;
            const int chosen = box.exec();
            openQuestion_ = nullptr;
            answer = chosen == QMessageBox::Yes        ? BoxAnswer::Yes
                     : chosen == QMessageBox::YesToAll ? BoxAnswer::YesToAll
                                                       : BoxAnswer::No;
        }
    });
    return answer;
}

void QtPrompts::TellWithDetails(const std::string& text, const std::string& details) {
    calls_.Invoke([&] {
        QMessageBox box(QMessageBox::Information, QApplication::applicationName(),
                        QString::fromStdString(text), QMessageBox::Ok, owner_);
        box.setDetailedText(QString::fromStdString(details));
        box.exec();
    });
}

namespace {

std::optional<std::string> Chosen(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

}  // namespace

std::optional<std::string> QtPrompts::PickFolder(const std::string& startFolder) {
    QString path;
    calls_.Invoke([&] {
        path = QFileDialog::getExistingDirectory(owner_, QString(),
                                                 QString::fromStdString(startFolder));
    });
    return Chosen(path);
}

std::optional<std::string> QtPrompts::PickOpenFile() {
    QString path;
    calls_.Invoke([&] { path = QFileDialog::getOpenFileName(owner_); });
    return Chosen(path);
}

std::optional<std::string> QtPrompts::PickSaveFile(const SaveOffer& offer) {
    QString path;
    // Qt's save dialog asks before overwriting an existing file.
    calls_.Invoke([&] {
        path =
            QFileDialog::getSaveFileName(owner_, QString(), QString::fromStdString(offer.suggested),
                                         QString::fromStdString(offer.filter));
    });
    return Chosen(path);
}

std::optional<std::string> QtPrompts::AskText(const std::string& question,
                                              const std::string& initial) {
    bool ok = false;
    QString text;
    calls_.Invoke([&] {
        text = QInputDialog::getText(owner_, "Corvane", QString::fromStdString(question),
                                     QLineEdit::Normal, QString::fromStdString(initial), &ok);
    });
    if (!ok) return std::nullopt;
    return text.toStdString();
}

}  // namespace platform

namespace platform {

bool QtPrompts::DismissOpenQuestion() {
    if (!openQuestion_) return false;
    openQuestion_->done(QMessageBox::No);
    return true;
}

}  // namespace platform
