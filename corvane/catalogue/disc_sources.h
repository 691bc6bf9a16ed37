#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/job.h"

namespace corvane {

// What opening a disc or a folder tree reads: the files in path order, and
// what the user is told about the way there.
struct TreePlan {
    std::vector<std::string> files;
    // References of the DICOMDIR that name no file on the disc, and the
    // series they belong to (left short by them).
    std::vector<std::string> missing;
    std::vector<std::string> seriesMissingImages;
    // References that name something other than a file (a folder, a FIFO,
    // a device): not opened.
    std::vector<std::string> notFiles;
    // References that would leave the disc's folder ("..", absolute paths,
    // symbolic links out): not read.
    std::vector<std::string> refused;
    // Sentences: an index that could not be used, folders not entered.
    std::vector<std::string> notes;
    bool stopped = false;  // the stop came before the files were all found
};

// Called now and then with how many files have been found so far.
using TreeProgress = std::function<void(std::size_t found)>;

// How deep a folder tree is walked.
constexpr int kMaxTreeDepth = 16;

// Whether a file name is a DICOMDIR's, in any letter case, also "DICOMDIR."
// and "DICOMDIR;1".
bool IsDicomdirName(const std::string& name);

// The DICOMDIR at the top of folder, in any letter case, also "DICOMDIR."
// and "DICOMDIR;1" as some discs show it; nothing when there is none.
std::optional<std::string> FindDicomdir(const std::string& folder);

// Whether folder holds sub-folders or a DICOMDIR: a scan of its own files
// alone may miss its images.
bool HoldsMoreThanItsFiles(const std::string& folder);

// Where the files of each path come from: a DICOMDIR (the path, or at the
// top of the folder) names them, each reference resolved on the disc
// whatever the letter case or version suffix; without a usable index the
// folder tree is walked depth-first in name order, at most kMaxTreeDepth
// levels, never a folder twice, symbolic links followed only inside the
// folder. A plain file is read as it is.
TreePlan PlanTree(const std::vector<std::string>& paths, const platform::StopToken& stop,
                  const TreeProgress& progress = {});

// PlanTree as a job: into plan (which the caller keeps and reads once the
// job has ended), posting kMsgTreeFilesFound to window as files are found
// and ending with kMsgTreePlanned.
std::unique_ptr<platform::Job> StartTreePlanJob(std::vector<std::string> paths,
                                                std::shared_ptr<TreePlan> plan,
                                                platform::WindowHandle window,
                                                platform::UiCallQueue* notify = nullptr);

}  // namespace corvane
