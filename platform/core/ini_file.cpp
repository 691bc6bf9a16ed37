/*
 * Reads an INI file whole with POSIX calls, then parses it line by line into a map of sections to
 * keys, which Value looks up. Keys that come before any section header go into the section with an
 * empty name.
 */
#include "platform/core/ini_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

namespace platform {
namespace {

std::string Trim(const std::string& text) {
    // Only spaces, tabs and carriage returns are stripped, so CRLF lines lose their '\r', and a
    // line of blanks trims to empty.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

IniFile IniFile::Load(const std::string& path) {
    IniFile ini;
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        // A missing file (ENOENT) leaves error() at 0, so it reads as an empty file; any other
        // open failure keeps its errno.
        if (errno != ENOENT) ini.error_ = errno;
        return ini;
    }
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(file, buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(got));
    // read answers 0 at the end and -1 on failure; after a failure any text already read is
    // dropped unparsed.
    if (got < 0) ini.error_ = errno;
    ::close(file);
    if (ini.error_ != 0) return ini;
    std::istringstream lines(text);
    std::string section;
    for (std::string line; std::getline(lines, line);) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        // A line like "[Main]" sets the section for the lines after it; a later header with the
        // same name adds to that section.
        if (line.front() == '[' && line.back() == ']') {
            section = Trim(line.substr(1, line.size() - 2));
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        // Only the first '=' splits, so "a = b=c" gives key "a" and value "b=c"; a repeated key
        // keeps its last value.
        ini.sections_[section][Trim(line.substr(0, equals))] = Trim(line.substr(equals + 1));
    }
    return ini;
}

std::optional<std::string> IniFile::Value(const std::string& section,
                                          const std::string& key) const {
    const auto s = sections_.find(section);
    if (s == sections_.end()) return std::nullopt;
    const auto k = s->second.find(key);
    if (k == s->second.end()) return std::nullopt;
    return k->second;
}

}  // namespace platform
