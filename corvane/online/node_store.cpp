/*
 * Reads and writes the user's archive list as a QSettings INI array named "archives", one entry
 * per node. It also resolves a node from text, by configured name or inline form. SaveNodes sets
 * permissions 0600 on the file both before QSettings writes and after, and LoadNodes drops entries
 * that are unnamed or fail NodeProblem.
 */
#include "corvane/online/node_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <QStandardPaths>
#include <filesystem>

namespace corvane::online {
namespace {

constexpr const char* kArray = "archives";

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string S(const QSettings& settings, const char* key) {
    return settings.value(key).toString().toStdString();
}

// The file exists with permissions 0600 before any secret is written to it;
// QSettings keeps an existing file's permissions when it replaces it.
std::string MakePrivate(const std::string& file) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), error);
    // O_CREAT without O_TRUNC leaves an existing file's content in place. fchmod also tightens an
    // existing file's wider mode, which the creation mode alone would not.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        if (fd >= 0) ::close(fd);
        return "Cannot write " + file;
    }
    ::close(fd);
    return std::string();
}

}  // namespace

std::string DefaultNodesFile() {
    // Where QSettings keeps Corvane's user settings, looked up afresh each
    // time (QSettings itself remembers the first answer for the process).
    return (QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            "/Corvane/archives.ini")
        .toStdString();
}

std::vector<OnlineNode> LoadNodes(const std::string& file) {
    std::vector<OnlineNode> nodes;
    QSettings settings(Q(file), QSettings::IniFormat);
    // A missing file or array reads as a count of 0, so the list is then empty.
    const int count = settings.beginReadArray(kArray);
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        OnlineNode node;
        node.name = S(settings, "name");
        node.protocol =
            S(settings, "protocol") == "dicomweb" ? NodeProtocol::DicomWeb : NodeProtocol::Dimse;
        node.calledAe = S(settings, "ae_title");
        node.host = S(settings, "host");
        // Missing keys take defaults: port 104, our AE title "CORVANE" and receive port 0, which
        // means C-GET only.
        node.port = settings.value("port", 104).toInt();
        node.callingAe = settings.value("our_ae_title", "CORVANE").toString().toStdString();
        node.receivePort = settings.value("receive_port", 0).toInt();
        node.url = S(settings, "url");
        node.user = S(settings, "user");
        node.password = S(settings, "password");
        node.bearerToken = S(settings, "token");
        node.caFile = S(settings, "ca_file");
        // A DICOMweb entry leaves the DIMSE fields empty, which NodeProblem does not check for
        // that protocol.
        if (!node.name.empty() && NodeProblem(node).empty()) nodes.push_back(std::move(node));
    }
    settings.endArray();
    return nodes;
}

std::string SaveNodes(const std::string& file, const std::vector<OnlineNode>& nodes) {
    const std::string problem = MakePrivate(file);
    if (!problem.empty()) return problem;
    {
        QSettings settings(Q(file), QSettings::IniFormat);
        // Removing the array first drops entries left over from a longer earlier list.
        settings.remove(kArray);
        settings.beginWriteArray(kArray, int(nodes.size()));
        for (int i = 0; i < int(nodes.size()); ++i) {
            const OnlineNode& node = nodes[std::size_t(i)];
            settings.setArrayIndex(i);
            settings.setValue("name", Q(node.name));
            const bool web = node.protocol == NodeProtocol::DicomWeb;
            settings.setValue("protocol", web ? "dicomweb" : "dimse");
            // Only the fields of the node's protocol are written, so a DIMSE entry stores no
            // password or token.
            if (web) {
                settings.setValue("url", Q(node.url));
                settings.setValue("user", Q(node.user));
                settings.setValue("password", Q(node.password));
                settings.setValue("token", Q(node.bearerToken));
                settings.setValue("ca_file", Q(node.caFile));
            } else {
                settings.setValue("ae_title", Q(node.calledAe));
                settings.setValue("host", Q(node.host));
                settings.setValue("port", node.port);
                settings.setValue("our_ae_title", Q(node.callingAe));
                settings.setValue("receive_port", node.receivePort);
            }
        }
        settings.endArray();
        settings.sync();
        // The block closes the settings before chmod runs, and sync's status reports a failed
        // write here.
        if (settings.status() != QSettings::NoError) return "Cannot write " + file;
    }
    // Whatever wrote the file, it stays the user's alone.
    if (::chmod(file.c_str(), 0600) != 0) return "Cannot make " + file + " private";
    return std::string();
}

std::optional<OnlineNode> ResolveNode(const std::string& text,
                                      const std::vector<OnlineNode>& configured) {
    for (const OnlineNode& node : configured) {
        // A configured name wins over an inline parse, and the first node with that name is the
        // one taken.
        if (node.name == text) return node;
    }
    return ParseInlineNode(text);
}

}  // namespace corvane::online
