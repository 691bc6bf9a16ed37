#include "fennup/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "common/update/verification.h"
#include "common/version/version_file.h"

namespace fennup {

using namespace update;

namespace fs = std::filesystem;

namespace {

// Downloads arrive without execute bits. A replaced file keeps the mode it
// had; a new one is a program (0755) when it is an ELF file or a script,
// otherwise a plain file (0644). Settings that hold a password are 0600.
fs::perms InstalledMode(const std::string& name, const fs::path& target, const fs::path& download) {
    using p = fs::perms;
    std::ifstream file(download, std::ios::binary);
    if (name == "update.ini") {
        const std::string settings((std::istreambuf_iterator<char>(file)), {});
        if (settings.find("password") != std::string::npos) return p::owner_read | p::owner_write;
    }
    std::error_code error;
    const fs::file_status old = fs::symlink_status(target, error);  // never a link's target's
    if (!error && fs::is_regular_file(old)) return old.permissions() & p::mask;
    // Only the first bytes tell a program.
    char start[4] = {};
    file.clear();
    file.seekg(0).read(start, sizeof start);
    const std::string head(start, std::size_t(file.gcount()));
    const bool program = head == std::string(
                                     "\x7f"
                                     "ELF",
                                     4) ||
                         head.compare(0, 2, "#!") == 0;
    const p readable = p::owner_read | p::owner_write | p::group_read | p::others_read;
    return program ? readable | p::owner_exec | p::group_exec | p::others_exec : readable;
}

// Copies from to to, a file made new (whatever was planted at to goes, and a
// link there is never written through), flushed to the disk; false on any
// failure (a full disk among them), with nothing left at to.
bool CopyDurably(const fs::path& from, const fs::path& to, fs::perms mode) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return false;
    ::unlink(to.c_str());
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    char buffer[1 << 16];
    while (ok) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t wrote = ::write(out, buffer + done, std::size_t(got - done));
            ok = wrote > 0;
            done += ok ? wrote : 0;
        }
    }
    ok = ok && ::fchmod(out, mode_t(mode)) == 0 && ::fsync(out) == 0;
    if (out >= 0) ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok) ::unlink(to.c_str());
    return ok;
}

// The version file goes last: an installation that stops early never
// claims the new version.
std::vector<DownloadEntry> InApplyOrder(std::vector<DownloadEntry> entries) {
    std::stable_partition(entries.begin(), entries.end(), [](const DownloadEntry& e) {
        return e.localName != version::kVersionFileName;
    });
    return entries;
}

InstallOutcome Refuse(const std::string& message) {
    InstallOutcome outcome;
    outcome.message = message;
    return outcome;
}

}  // namespace

InstallOutcome InstallUpdates(const std::string& programFolder, const std::string& tempFolder,
                              const std::vector<DownloadEntry>& listed,
                              const InstallObserver& observer,
                              const update::AfterRename& afterRename) {
    const fs::path folder(programFolder);
    std::error_code error;
    std::set<std::string> names;
    for (const DownloadEntry& entry : listed) {
        const fs::path file = fs::path(tempFolder) / entry.localName;
        if (!names.insert(entry.localName).second)
            return Refuse("The update names " + entry.localName + " twice; nothing was installed");
        const bool complete = fs::is_regular_file(fs::symlink_status(file, error)) &&
                              fs::file_size(file, error) == entry.size && !error &&
                              (entry.sha256.empty() || FileSha256(file.string()) == entry.sha256);
        if (!complete) {
            return Refuse("The download of " + entry.localName +
                          " is incomplete or altered; nothing was installed");
        }
        // Looked at, not followed: a link where a program should be is refused.
        const fs::file_status target = fs::symlink_status(folder / entry.localName, error);
        if (fs::is_symlink(target)) {
            return Refuse(entry.localName + " in " + programFolder +
                          " is a link, not a file; nothing was installed");
        }
        if (fs::exists(target) && !fs::is_regular_file(target))
            return Refuse("Failed to copy file " + entry.localName);
    }

    const std::vector<DownloadEntry> entries = InApplyOrder(listed);
    std::vector<std::string> staged;
    for (const DownloadEntry& entry : entries) {
        const fs::path target = folder / entry.localName;
        const fs::path download = fs::path(tempFolder) / entry.localName;
        if (!CopyDurably(download, folder / (entry.localName + update::kStagedSuffix),
                         InstalledMode(entry.localName, target, download))) {
            for (const std::string& name : staged)
                fs::remove(folder / (name + update::kStagedSuffix), error);
            return Refuse("Failed to copy file " + entry.localName);
        }
        staged.push_back(entry.localName);
    }
    if (observer) observer(InstallStep::Staged);

    const std::string journalError = update::WriteInstallJournal(programFolder, staged);
    if (!journalError.empty()) {
        update::RollBackInstall(programFolder);
        return Refuse("Failed to copy file " + staged.front());
    }
    if (observer) observer(InstallStep::JournalWritten);
    const std::string applyError = update::CompleteInterruptedInstall(programFolder, afterRename);
    if (!applyError.empty()) {
        update::RollBackInstall(programFolder);
        return Refuse("Failed to copy file " + applyError);
    }
    fs::remove_all(tempFolder, error);
    InstallOutcome outcome;
    outcome.installed = true;
    outcome.installedNames = staged;
    return outcome;
}

}  // namespace fennup
