#pragma once

#include <QLocalServer>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace platform {

// Lets another program close a window by its title: the window listens on a
// local socket named after the title (letter case ignored) and the current
// folder; a "close" request closes it, and the answer comes once the close
// has been handled.
class TitleListener : public QObject {
  public:
    explicit TitleListener(QWidget* window);  // window is borrowed: its member
    void Listen(const QString& title);

  private:
    QPointer<QWidget> window_;
    QLocalServer server_;
};

// The local socket's name for a title, in the current folder.
QString TitleChannelName(const QString& title);

// Asks the window with this title to close and waits for its answer; false
// when no such window listens.
bool CloseWindowByTitle(const QString& title, int timeoutMilliseconds = 10000);

}  // namespace platform
