#include "platform/qt/title_channel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>

namespace platform {
namespace {

// A folder that is ours, a real folder (not a link) and closed to others.
bool PrivateFolder(const QByteArray& path) {
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

}  // namespace

QString ChannelFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && PrivateFolder(runtime)) return QString::fromLocal8Bit(runtime);
    // In the shared temp folder a name of our own, never a predictable one
    // that another user could take first: the first private folder of ours
    // that an earlier start made, else a new one.
    const QString prefix = "corvane-" + QString::number(::getuid()) + "-";
    const QDir temp(QDir::tempPath());
    for (const QString& name :
         temp.entryList({prefix + "??????"}, QDir::Dirs | QDir::System, QDir::Name)) {
        const QByteArray path = temp.filePath(name).toLocal8Bit();
        if (PrivateFolder(path)) return QString::fromLocal8Bit(path);
    }
    QByteArray made = temp.filePath(prefix + "XXXXXX").toLocal8Bit();
    if (!::mkdtemp(made.data()) || !PrivateFolder(made)) return QString();
    return QString::fromLocal8Bit(made);
}

QString TitleChannelPath(const QString& title, const QString& programFolder) {
    const QString folder = ChannelFolder();
    if (folder.isEmpty()) return QString();
    QString name = title.toLower();
    for (QChar& c : name) {
        if (!c.isLetterOrNumber() && c != '.') c = '_';
    }
    // The updater closes the Corvane of the installation it works on.
    const QByteArray program = QDir(programFolder).absolutePath().toUtf8();
    const QString programHash = QString::fromLatin1(
        QCryptographicHash::hash(program, QCryptographicHash::Sha1).toHex().left(12));
    return folder + "/title-" + name + "-" + programHash;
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

QString TitleListener::Listen(const QString& title, const QString& programFolder) {
    server_.close();
    const QString path = TitleChannelPath(title, programFolder);
    if (path.isEmpty()) return "no private folder for the channel can be made";
    // A socket left by a Corvane that ended without closing.
    QLocalServer::removeServer(path);
    if (!server_.listen(path)) return path + ": " + server_.errorString();
    return QString();
}

bool CloseWindowByTitle(const QString& title, const QString& programFolder,
                        int timeoutMilliseconds) {
    const QString path = TitleChannelPath(title, programFolder);
    if (path.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMilliseconds)) return false;
    socket.write("close\n");
    if (!socket.waitForBytesWritten(timeoutMilliseconds)) return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMilliseconds)) return false;
    }
    return socket.readLine().trimmed() == "closed";
}

}  // namespace platform
