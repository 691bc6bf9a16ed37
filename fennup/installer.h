#pragma once

#include <string>
#include <vector>

#include "fennup/download_list.h"

namespace fennup {

struct InstallOutcome {
    bool installed = false;
    std::string message;  // for the user when nothing was installed
    std::vector<std::string> installedNames;
};

// All or nothing: every listed file must be in tempFolder with the listed
// size (and SHA-256, when given); then each replaces its namesake in
// programFolder, the old ones kept aside, and on any failure the old files
// come back and the user is told which file failed. The temp folder is
// removed after a success.
InstallOutcome InstallUpdates(const std::string& programFolder, const std::string& tempFolder,
                              const std::vector<DownloadEntry>& entries);

}  // namespace fennup
