#include "qt/title_channel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>

namespace platform {
// Named after the title and the program folder: the updater works on the
// installation it was started in.
QString TitleChannelName(const QString& title) {
    QString name = title.toLower();
    for (QChar& c : name) {
        if (!c.isLetterOrNumber() && c != '.') c = '_';
    }
    const QByteArray folder = QDir::currentPath().toUtf8();
    const QString folderHash = QString::fromLatin1(
        QCryptographicHash::hash(folder, QCryptographicHash::Sha1).toHex().left(12));
    return "corvane-title-" + name + "-" + folderHash;
}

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
    const QString name = TitleChannelName(title);
    QLocalServer::removeServer(name);
    server_.listen(name);
}

bool CloseWindowByTitle(const QString& title, int timeoutMilliseconds) {
    QLocalSocket socket;
    socket.connectToServer(TitleChannelName(title));
    if (!socket.waitForConnected(timeoutMilliseconds)) return false;
    socket.write("close\n");
    socket.flush();
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMilliseconds)) return false;
    }
    return socket.readLine().trimmed() == "closed";
}

}  // namespace platform
