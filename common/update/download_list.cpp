#include "common/update/download_list.h"

#include <cctype>
#include <cstdlib>

#include "platform/net/http_client.h"

namespace update {
namespace {

// Each single blank ends a field, so "a  b" gives "a", "", "b", and an empty line gives one empty
// field; fields[0] therefore always exists.
std::vector<std::string> SplitAtBlanks(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = line.find(' ', start);
        fields.push_back(line.substr(start, blank - start));
        if (blank == std::string::npos) return fields;
        start = blank + 1;
    }
}

bool SafeLocalName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    }
    return true;
}

// Three answers: an empty string when there is no third field or it lacks the "sha256:" prefix
// (accepted as no hash), nullopt for a wrong length or a non-hex digit, otherwise the digits in
// lower case.
std::optional<std::string> Sha256Field(const std::vector<std::string>& fields) {
    if (fields.size() < 3 || fields[2].rfind("sha256:", 0) != 0) return std::string();
    std::string hex = fields[2].substr(7);
    if (hex.size() != 64) return std::nullopt;
    for (char& c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return hex;
}

}  // namespace

DownloadList ParseDownloadList(const std::vector<std::string>& lines) {
    DownloadList list;
    if (lines.empty()) return list;
    list.afterInstallDocument = lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = SplitAtBlanks(lines[i]);
        const std::string& path = fields[0];
        const std::size_t slash = path.find_last_of('/');
        // A path ending in '/', such as "dir/", leaves an empty name, which SafeLocalName refuses.
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const std::optional<std::string> sha = Sha256Field(fields);
        // The server path may only ever become the path of the configured server's URL.
        const bool safePath = platform::UrlWithPath(std::string(), path).has_value();
        if (fields.size() < 2 || !SafeLocalName(name) || !sha || !safePath) {
            list.refusedLines.push_back(lines[i]);
            continue;
        }
        DownloadEntry entry;
        entry.remotePath = path;
        entry.localName = name;
        // strtoull stops at the first non-digit, so "12kB" gives 12.
        entry.size = std::strtoull(fields[1].c_str(), nullptr, 10);  // not a number: 0
        entry.sha256 = *sha;
        list.entries.push_back(entry);
    }
    return list;
}

}  // namespace update
