#include "qt/title_channel.h"

#include <QLocalSocket>

namespace platform {
namespace {

QString ChannelName(const QString& title) {
    QString name = title.toLower();
    for (QChar& c : name) {
        if (!c.isLetterOrNumber() && c != '.') c = '_';
    }
    return "corvane-title-" + name;
}

}  // namespace

TitleListener::TitleListener(QWidget* window) : window_(window) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine() || peer->readLine().trimmed() != "close") return;
                if (window_) window_->close();
                peer->write("closed\n");
                peer->flush();
            });
        }
    });
}

void TitleListener::Listen(const QString& title) {
    server_.close();
    const QString name = ChannelName(title);
    QLocalServer::removeServer(name);
    server_.listen(name);
}

bool CloseWindowByTitle(const QString& title, int timeoutMilliseconds) {
    QLocalSocket socket;
    socket.connectToServer(ChannelName(title));
    if (!socket.waitForConnected(timeoutMilliseconds)) return false;
    socket.write("close\n");
    socket.flush();
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMilliseconds)) return false;
    }
    return socket.readLine().trimmed() == "closed";
}

}  // namespace platform
