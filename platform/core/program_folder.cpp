/*
 * Finds the executable's folder through the /proc/self/exe link, falling back to the current
 * folder when the link cannot be read.
 */
#include "platform/core/program_folder.h"

#include <filesystem>

namespace platform {

std::string ProgramFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::filesystem::current_path(error).string();
    return self.parent_path().string();
}

}  // namespace platform
