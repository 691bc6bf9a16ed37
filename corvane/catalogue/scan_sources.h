#pragma once

#include <string>
#include <vector>

namespace corvane {

constexpr const char* kDotsRefused = "Preview does not support dots or compressed file";

// The full paths of a folder's own files (not its sub-folders), in name
// order. A folder that cannot be read sets error to a
// sentence for the user.
std::vector<std::string> GatherFolder(const std::string& folder, std::string* error = nullptr);

// What dropping items on the main window reads.
struct DropPlan {
    std::string refusal;             // non-empty: show it and read nothing
    std::vector<std::string> files;  // in reading order
    bool scan = false;               // several files or a folder; else one file alone
    // A dropped folder holds a DICOMDIR at its top, or a DICOMDIR itself was
    // dropped: these items (it and the files dropped before it) are opened
    // as a disc instead.
    std::vector<std::string> disc;
    std::string folder;  // the first folder dropped, if one was
};

// Every item is read, in order: a folder's own files where it stands among
// the others; with a disc among them (a DICOMDIR, or a folder with one at
// its top), every item is opened as a disc or tree is.
DropPlan PlanDrop(const std::vector<std::string>& items);

}  // namespace corvane
