#pragma once

#include <string>
#include <vector>

namespace platform {

// The installed data folder: "<prefix>/share/corvane" for a program in
// "<prefix>/bin".
std::string InstalledDataFolder();

// A read-only file of the programs (a picture under "res", the version
// file): found in the current folder first (the programs' own layout), then
// beside the executable, then in the installed data folder. Answers the
// first that exists, else the name under the current folder.
std::string FindProgramFile(const std::string& relative);

// Where Corvane keeps what it writes (the local database): the current
// folder or the executable's, whichever first holds the programs' pictures
// and can be written; else the user's data folder ("$XDG_DATA_HOME/corvane",
// by default "~/.local/share/corvane"), made when missing.
std::string WritableProgramFolder();

// The choice above: the first candidate that holds "res" and can be
// written, else dataFolder, made when missing.
std::string FirstWritableProgramFolder(const std::vector<std::string>& candidates,
                                       const std::string& dataFolder);

}  // namespace platform
