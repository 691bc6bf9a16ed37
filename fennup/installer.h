#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/update/download_list.h"
#include "common/update/install_journal.h"

namespace fennup {

using update::DownloadEntry;

struct InstallOutcome {
    bool installed = false;
    std::string message;  // for the user when nothing was installed
    std::vector<std::string> installedNames;
};

// Where an install stands, for tests that stop it there.
enum class InstallStep { Staged, JournalWritten };
using InstallObserver = std::function<void(InstallStep)>;

// All or nothing, also when the process dies on the way: every listed file
// must be in tempFolder with the listed size (and SHA-256, when given), each
// name once, and may only replace a plain file. Each is copied in full next
// to its target ("<name>.fennup-new") before anything changes; then the
// install journal is written and the files take their places by renames,
// the version file last. A failure before the journal leaves the folder as
// it was; a failure after it puts the old files back. The temp folder goes
// after a success.
InstallOutcome InstallUpdates(const std::string& programFolder, const std::string& tempFolder,
                              const std::vector<DownloadEntry>& entries,
                              const InstallObserver& observer = {},
                              const update::AfterRename& afterRename = {});

}  // namespace fennup
