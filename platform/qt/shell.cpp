/*
 * Two desktop launchers. ShellOpenProgram makes a relative program path absolute against the
 * working folder and starts it detached with blank-split arguments. ShellOpenDocument hands http
 * and https addresses to the desktop as URLs and treats anything else as a local file made
 * absolute.
 */
#include "platform/qt/shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace platform {

bool ShellOpenProgram(const std::string& program, const std::string& parameters,
                      const std::string& workingFolder) {
    const QString folder = QString::fromStdString(workingFolder);
    QString path = QString::fromStdString(program);
    if (QFileInfo(path).isRelative()) path = QDir(folder).absoluteFilePath(path);
    // Splitting on single blanks gives quotes no meaning: "a b" inside quotes becomes two
    // arguments, and runs of blanks yield no empty ones.
    const QStringList arguments = QString::fromStdString(parameters).split(' ', Qt::SkipEmptyParts);
    return QProcess::startDetached(path, arguments, folder);
}

bool ShellOpenDocument(const std::string& target) {
    if (target.empty()) return false;
    const QString text = QString::fromStdString(target);
    const QUrl url(text);
    if (url.scheme() == "http" || url.scheme() == "https") return QDesktopServices::openUrl(url);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath()));
}

}  // namespace platform
