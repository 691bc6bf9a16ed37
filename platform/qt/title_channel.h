#pragma once

#include <QLocalServer>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace platform {

// Lets another program close a window by its title: the window listens on a
// local socket named after the title (letter case ignored) and its program
// folder, in a folder only this user can enter; a "close" request closes it,
// and the answer comes once the close has been handled.
class TitleListener : public QObject {
  public:
    explicit TitleListener(QWidget* window);  // window is borrowed: its member
    // Answers why listening failed, or empty.
    QString Listen(const QString& title, const QString& programFolder);

  private:
    QPointer<QWidget> window_;
    QLocalServer server_;
};

// This user's folder for the channels: $XDG_RUNTIME_DIR when it is the
// user's own and closed to others, else a folder "corvane-<uid>-XXXXXX" of
// this user's in the temp folder, made by mkdtemp (0700) at the first need.
// Empty when neither can be had safely.
QString ChannelFolder();

// The local socket's path for a title and a program folder; empty without a
// channel folder.
QString TitleChannelPath(const QString& title, const QString& programFolder);

// Asks the window with this title to close and waits for its answer, at
// most timeoutMilliseconds for each step; false when no such window
// listens or it does not answer. Needs no event loop: a worker may call it.
bool CloseWindowByTitle(const QString& title, const QString& programFolder,
                        int timeoutMilliseconds = 5000);

}  // namespace platform
