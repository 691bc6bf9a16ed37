/*
 * Chooses where the programs' files are read from and written to: the current folder, the
 * executable's folder and a user or installed data folder. Filesystem errors go into error codes
 * instead of being thrown.
 */
#include "platform/core/program_files.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/core/program_folder.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

fs::path CurrentFolder() {
    std::error_code error;
    return fs::current_path(error);
}

fs::path UserDataFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME counts; a relative or empty one falls back to HOME, and with
    // no HOME the folder goes under /tmp.
    if (data && *data == '/') return fs::path(data) / "corvane";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local/share/corvane";
}

}  // namespace

std::string InstalledDataFolder() {
    return (fs::path(ProgramFolder()).parent_path() / "share/corvane").string();
}

std::string FindProgramFile(const std::string& relative) {
    std::error_code error;
    for (const fs::path& folder :
         {CurrentFolder(), fs::path(ProgramFolder()), fs::path(InstalledDataFolder())}) {
        if (fs::exists(folder / relative, error)) return (folder / relative).string();
    }
    // With no match, the name under the current folder is answered anyway, and that path may not
    // exist.
    return (CurrentFolder() / relative).string();
}

std::string WritableProgramFolder() {
    return FirstWritableProgramFolder({CurrentFolder().string(), ProgramFolder()},
                                      UserDataFolder().string());
}

std::string FirstWritableProgramFolder(const std::vector<std::string>& candidates,
                                       const std::string& dataFolder) {
    std::error_code error;
    for (const fs::path folder : candidates) {
        // Candidates are checked in order, and each needs both a "res" subfolder and write access
        // to the folder itself.
        if (fs::is_directory(folder / "res", error) && ::access(folder.c_str(), W_OK) == 0)
            return folder.string();
    }
    // Creation errors are ignored, and dataFolder is answered even when it could not be made.
    fs::create_directories(dataFolder, error);
    return dataFolder;
}

}  // namespace platform
