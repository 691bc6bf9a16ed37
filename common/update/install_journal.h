#pragma once

#include <functional>
#include <string>
#include <vector>

namespace update {

// An installation replaces files only by renames, after every new file sits
// complete beside its target as "<name>.fennup-new". The journal, written
// before the first rename, names the files in the order they are applied;
// while it exists the installation can always be carried to its end, so a
// program folder holds exactly the old set of files or exactly the new one.
// Each file is replaced by one rename of its staged copy over it, after the
// old one got a second name ("<name>.fennup-old", a hard link) for a roll
// back: a program is never missing, whenever the process dies.
constexpr const char* kJournalName = "fennup.journal";
constexpr const char* kStagedSuffix = ".fennup-new";
constexpr const char* kReplacedSuffix = ".fennup-old";
// Where Fennup downloads, in the program folder.
constexpr const char* kDownloadFolder = "temp";

// Writes the journal durably. Answers an error text, or empty.
std::string WriteInstallJournal(const std::string& programFolder,
                                const std::vector<std::string>& names);

// Called after each change of the folder an install makes (the old file's
// second name, the rename), with the file's name: for tests that stop an
// install part-way.
using AfterRename = std::function<void(const std::string& name)>;

// Puts every staged file of the journal in place, removes the files they
// replaced and then the journal. Where there is no journal it removes what
// an install that never wrote one (staged files, a journal being written)
// or that finished (replaced files) left behind, and the download folder
// temp. Corvane and Fennup call it at start, holding the install lock.
// Answers the name of the file that could not be put in place, or empty.
std::string CompleteInterruptedInstall(const std::string& programFolder,
                                       const AfterRename& afterRename = {});

// Undoes an install that failed part-way (not a crash): the replaced files
// come back, staged and newly added files go, and the journal goes.
void RollBackInstall(const std::string& programFolder);

}  // namespace update
