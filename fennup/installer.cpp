#include "fennup/installer.h"

#include <filesystem>
#include <fstream>

#include "fennup/verification.h"

namespace fennup {

namespace fs = std::filesystem;

namespace {

// Downloads arrive without execute bits. A replaced file keeps the mode it
// had; a new one is a program (0755) when it is an ELF file or a script,
// otherwise a plain file (0644).
fs::perms InstalledMode(const fs::path& target, const fs::path& download) {
    std::error_code error;
    const fs::file_status old = fs::status(target, error);
    if (!error && fs::is_regular_file(old)) return old.permissions() & fs::perms::mask;
    char start[4] = {};
    std::ifstream(download, std::ios::binary).read(start, sizeof start);
    const bool program = std::string(start, 4) ==
                             "\x7f"
                             "ELF" ||
                         std::string(start, 2) == "#!";
    using p = fs::perms;
    const p readable = p::owner_read | p::owner_write | p::group_read | p::others_read;
    return program ? readable | p::owner_exec | p::group_exec | p::others_exec : readable;
}

}  // namespace

InstallOutcome InstallUpdates(const std::string& programFolder, const std::string& tempFolder,
                              const std::vector<DownloadEntry>& entries) {
    InstallOutcome outcome;
    std::error_code error;
    for (const DownloadEntry& entry : entries) {
        const fs::path file = fs::path(tempFolder) / entry.localName;
        const bool complete = fs::is_regular_file(file, error) &&
                              fs::file_size(file, error) == entry.size && !error &&
                              (entry.sha256.empty() || FileSha256(file.string()) == entry.sha256);
        if (!complete) {
            outcome.message = "The download of " + entry.localName +
                              " is incomplete or altered; nothing was installed";
            return outcome;
        }
    }

    const fs::path backup = fs::path(tempFolder) / ".previous";
    fs::create_directories(backup, error);
    struct Replaced {
        std::string name;
        bool hadOld;
    };
    std::vector<Replaced> replaced;
    auto restore = [&] {
        for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) {
            std::error_code ignored;
            const fs::path target = fs::path(programFolder) / it->name;
            if (it->hadOld) {
                fs::copy_file(backup / it->name, target, fs::copy_options::overwrite_existing,
                              ignored);
            } else {
                fs::remove(target, ignored);
            }
        }
    };
    for (const DownloadEntry& entry : entries) {
        const fs::path target = fs::path(programFolder) / entry.localName;
        const fs::path staged = fs::path(programFolder) / (entry.localName + ".fennup-new");
        const bool hadOld = fs::exists(target, error);
        bool ok = !hadOld || fs::copy_file(target, backup / entry.localName,
                                           fs::copy_options::overwrite_existing, error);
        ok = ok && fs::copy_file(fs::path(tempFolder) / entry.localName, staged,
                                 fs::copy_options::overwrite_existing, error);
        if (ok) {
            fs::permissions(staged, InstalledMode(target, staged), error);
            if (!error) fs::rename(staged, target, error);
            ok = !error;
        }
        if (!ok) {
            std::error_code ignored;
            fs::remove(staged, ignored);
            restore();
            outcome.message = "Failed to copy file " + entry.localName;
            return outcome;
        }
        replaced.push_back({entry.localName, hadOld});
        outcome.installedNames.push_back(entry.localName);
    }
    fs::remove_all(tempFolder, error);
    outcome.installed = true;
    return outcome;
}

}  // namespace fennup
