#pragma once

#include <string>

namespace platform {

// Starts program with blank-separated parameters in workingFolder, without a
// shell in between, so no parameter can become a command.
bool ShellOpenProgram(const std::string& program, const std::string& parameters,
                      const std::string& workingFolder);

// Opens a web address or a file with the desktop's handler.
bool ShellOpenDocument(const std::string& target);

}  // namespace platform
