/*
 * Turns a signed release manifest into JSON and back, and decides whether one may be acted on.
 * AcceptRelease checks, in this order, that the text and signature are present, that the signature
 * verifies under some key, that ParseReleaseManifest can read it, that it has not expired and is
 * not valid for too long, and that its version is not older than the installed one.
 * ParseReleaseManifest rewrites each file object as a download-list line for ParseDownloadList, so
 * files follow that list's rules. FormatReleaseManifest writes the fields in the shape the parser
 * reads.
 */
#include "common/update/release_manifest.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <set>
#include <tuple>

#include "common/update/verification.h"

namespace update {
namespace {

// Appended to every refusal sentence that AcceptRelease returns.
constexpr const char* kRefused = "; nothing will be downloaded.";

// True only for a JSON number that is a whole value from 0 to limit. A non-number reads as -1 and
// fails the range test. The range test comes before the int64 cast, so no out-of-range value is
// ever cast. For example, 7 passes, and 7.5 fails because 7 != 7.5. Callers pass the int32 maximum
// and 2^53-1, the largest integer a double holds exactly.
bool WholeNumber(const QJsonValue& value, double limit) {
    const double n = value.toDouble(-1);
    return value.isDouble() && n >= 0 && n <= limit && n == double(std::int64_t(n));
}

}  // namespace

// Fills manifest as it reads, so after a refusal the version, expires, document and notes may
// already be set. The files are replaced only after every check has passed.
std::string ParseReleaseManifest(const std::string& json, ReleaseManifest& manifest) {
    QJsonParseError parseError{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(json), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return "it is not a JSON object";
    const QJsonObject root = document.object();
    const QJsonObject version = root.value("version").toObject();
    for (const char* part : {"major", "minor", "build"}) {
        if (!WholeNumber(version.value(part), 2147483647.0)) return "its version is not valid";
    }
    manifest.version = {version.value("major").toInt(), version.value("minor").toInt(),
                        version.value("build").toInt()};
    const QDateTime expires = QDateTime::fromString(root.value("expires").toString(), Qt::ISODate);
    if (!expires.isValid()) return "its expiry time is not valid";
    manifest.expires = expires.toSecsSinceEpoch();
    manifest.document = root.value("document").toString().toStdString();
    manifest.notes = root.value("notes").toString().toStdString();

    // Each file becomes a line after the document line. For example, size 1234 gives "/a/b 1234
    // sha256:" followed by the 64 hex digits.
    std::vector<std::string> lines = {manifest.document};
    for (const QJsonValue& value : root.value("files").toArray()) {
        const QJsonObject file = value.toObject();
        const std::string sha = file.value("sha256").toString().toStdString();
        if (!WholeNumber(file.value("size"), 9007199254740991.0) || sha.size() != 64)
            return "a file's size or SHA-256 is missing";
        lines.push_back(file.value("path").toString().toStdString() + " " +
                        std::to_string(std::int64_t(file.value("size").toDouble())) +
                        " sha256:" + sha);
    }
    const DownloadList list = ParseDownloadList(lines);
    // One file that cannot be installed refuses the whole manifest; it is not simply dropped.
    if (!list.refusedLines.empty()) return "it names a file that cannot be installed";
    if (list.entries.empty()) return "it names no file";
    // Each local name may appear only once, and the first repeat is named in the refusal.
    std::set<std::string> names;
    for (const DownloadEntry& entry : list.entries) {
        if (!names.insert(entry.localName).second) return "it names " + entry.localName + " twice";
    }
    manifest.files = list.entries;
    return std::string();
}

// Sizes are written as JSON doubles, and expires as a UTC ISO time, so 0 becomes
// 1970-01-01T00:00:00Z. An empty document or notes is left out, and the parser reads it back as
// empty. The signature covers the exact bytes, so sign the text returned here, not a reformatted
// copy.
std::string FormatReleaseManifest(const ReleaseManifest& manifest) {
    QJsonArray files;
    for (const DownloadEntry& entry : manifest.files) {
        files.append(QJsonObject{{"path", QString::fromStdString(entry.remotePath)},
                                 {"size", double(entry.size)},
                                 {"sha256", QString::fromStdString(entry.sha256)}});
    }
    QJsonObject root{
        {"version", QJsonObject{{"major", manifest.version.major},
                                {"minor", manifest.version.minor},
                                {"build", manifest.version.build}}},
        {"expires", QDateTime::fromSecsSinceEpoch(manifest.expires, Qt::UTC).toString(Qt::ISODate)},
        {"files", files}};
    if (!manifest.document.empty())
        root.insert("document", QString::fromStdString(manifest.document));
    if (!manifest.notes.empty()) root.insert("notes", QString::fromStdString(manifest.notes));
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

std::string AcceptRelease(const std::vector<std::string>& publicKeys, const std::string& json,
                          const std::string& signature, const version::Version& installed,
                          std::int64_t now, ReleaseManifest& manifest) {
    if (json.empty() || signature.empty())
        return std::string("The update is not signed") + kRefused;
    // Any one key is enough. With no keys nothing verifies and the update is refused. The
    // signature is checked before the JSON is parsed.
    const bool verified = std::any_of(publicKeys.begin(), publicKeys.end(), [&](const auto& key) {
        return VerifyEd25519(key, json, signature);
    });
    if (!verified) return std::string("The update's signature is not valid") + kRefused;
    const std::string unreadable = ParseReleaseManifest(json, manifest);
    if (!unreadable.empty())
        return "The update's release file is refused: " + unreadable + kRefused;
    const std::string until = QDateTime::fromSecsSinceEpoch(manifest.expires, Qt::UTC)
                                  .toString(Qt::ISODate)
                                  .toStdString();
    // An expiry equal to now already counts as expired.
    if (manifest.expires <= now) return "The update's release file expired on " + until + kRefused;
    // A release file valid for years would let an old release be replayed for years.
    if (manifest.expires - now > kLongestValidityDays * 86400) {
        // With 90 days the limit is 7,776,000 seconds after now; one second more is refused.
        return "The update's release file is valid until " + until + ", longer than " +
               std::to_string(kLongestValidityDays) + " days" + kRefused;
    }
    // Versions compare field by field, so 1.2.0 is newer than 1.1.9, and an equal version passes.
    const auto order = [](const version::Version& v) {
        return std::make_tuple(v.major, v.minor, v.build);
    };
    if (order(manifest.version) < order(installed)) {
        return "The signed release " + version::FormatVersion(manifest.version) +
               " is older than the installed " + version::FormatVersion(installed) + kRefused;
    }
    return std::string();
}

}  // namespace update
