#pragma once

#include <string>

namespace platform {

// The folder of the running program's executable: where its updater, its
// update settings and the files an update replaces live.
std::string ProgramFolder();

}  // namespace platform
