#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace update {

// One file to download: its path on the FTP server, the name it gets in the
// temp folder and the program folder, its size and, when the list gives one,
// its SHA-256 (64 lower-case hex digits).
struct DownloadEntry {
    std::string remotePath;
    std::string localName;
    std::uint64_t size = 0;
    std::string sha256;
};

struct DownloadList {
    std::string afterInstallDocument;  // line 1
    std::vector<DownloadEntry> entries;
    std::vector<std::string> refusedLines;  // lines skipped, as they stood
};

// Line 1 is the after-install document; every further line is
// "<server path> <size> [sha256:<hex>] ...", cut at single blanks. A line
// with fewer than two fields, whose local name would be empty, ".", "..",
// or hold a path separator or a control character, or whose server path
// could reach beyond the configured server (see UrlWithPath), is refused.
DownloadList ParseDownloadList(const std::vector<std::string>& lines);

}  // namespace update
