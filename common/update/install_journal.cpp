#include "common/update/install_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace update {
namespace fs = std::filesystem;

namespace {

constexpr const char* kJournalSignature = "fennup-journal 1";

// Makes a file's bytes, or a folder's entries, reach the disk.
bool Sync(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

struct JournalEntry {
    std::string name;
    bool replacesFile = false;
};

// The journal's entries; none when it is missing or not ours.
std::vector<JournalEntry> ReadJournal(const fs::path& journal) {
    std::ifstream file(journal);
    std::string line;
    if (!std::getline(file, line) || line != kJournalSignature) return {};
    std::vector<JournalEntry> entries;
    while (std::getline(file, line)) {
        if (line.size() < 3 || line[1] != ' ') continue;
        entries.push_back({line.substr(2), line[0] == 'r'});
    }
    return entries;
}

// Removes leftovers of installs: staged files and the journal being written
// of one that never wrote its journal, replaced files of one that finished,
// and what a download left in temp.
void RemoveLeftovers(const fs::path& folder) {
    std::error_code error;
    std::vector<fs::path> leftovers;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        for (const std::string suffix : {kStagedSuffix, kReplacedSuffix}) {
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                leftovers.push_back(entry.path());
            }
        }
    }
    leftovers.push_back(folder / (std::string(kJournalName) + ".part"));
    leftovers.push_back(folder / kDownloadFolder);  // a link there goes, not what it names
    for (const fs::path& path : leftovers) fs::remove_all(path, error);
}

// The old file's second name, for a roll back: a hard link, else a copy.
bool KeepOld(const fs::path& target, const fs::path& replaced) {
    std::error_code error;
    fs::remove(replaced, error);
    if (::link(target.c_str(), replaced.c_str()) == 0) return true;
    fs::copy_file(target, replaced, error);
    return !error;
}

}  // namespace

std::string WriteInstallJournal(const std::string& programFolder,
                                const std::vector<std::string>& names) {
    const fs::path folder(programFolder);
    const fs::path written = folder / (std::string(kJournalName) + ".part");
    {
        std::ofstream file(written, std::ios::trunc);
        file << kJournalSignature << '\n';
        for (const std::string& name : names) {
            std::error_code error;
            file << (fs::is_regular_file(folder / name, error) ? 'r' : 'n') << ' ' << name << '\n';
        }
        file.flush();
        if (!file) return "cannot write " + written.string();
    }
    std::error_code error;
    if (!Sync(written)) return "cannot write " + written.string();
    fs::rename(written, folder / kJournalName, error);
    if (error || !Sync(folder)) return "cannot write " + (folder / kJournalName).string();
    return std::string();
}

std::string CompleteInterruptedInstall(const std::string& programFolder,
                                       const AfterRename& afterRename) {
    const fs::path folder(programFolder);
    const fs::path journal = folder / kJournalName;
    std::error_code error;
    if (fs::exists(journal, error)) {
        for (const JournalEntry& entry : ReadJournal(journal)) {
            const fs::path target = folder / entry.name;
            const fs::path staged = folder / (entry.name + kStagedSuffix);
            const fs::path replaced = folder / (entry.name + kReplacedSuffix);
            if (!fs::exists(staged, error)) continue;  // already in place
            if (entry.replacesFile && !fs::exists(replaced, error)) {
                if (!KeepOld(target, replaced)) return entry.name;
                if (afterRename) afterRename(entry.name);
            }
            // One rename over the old file: the name always holds a program.
            fs::rename(staged, target, error);
            if (error) return entry.name;
            if (afterRename) afterRename(entry.name);
        }
        if (!Sync(folder)) return kJournalName;
        fs::remove(journal, error);
    }
    RemoveLeftovers(folder);
    Sync(folder);
    return std::string();
}

void RollBackInstall(const std::string& programFolder) {
    const fs::path folder(programFolder);
    const fs::path journal = folder / kJournalName;
    std::error_code error;
    for (const JournalEntry& entry : ReadJournal(journal)) {
        const fs::path target = folder / entry.name;
        const fs::path staged = folder / (entry.name + kStagedSuffix);
        const fs::path replaced = folder / (entry.name + kReplacedSuffix);
        fs::remove(staged, error);
        if (entry.replacesFile) {
            if (fs::exists(replaced, error)) fs::rename(replaced, target, error);
        } else {
            fs::remove(target, error);
        }
    }
    fs::remove(journal, error);
    RemoveLeftovers(folder);
    Sync(folder);
}

}  // namespace update
