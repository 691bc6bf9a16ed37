#include "corvane/catalogue/scan_sources.h"

#include <algorithm>
#include <filesystem>

#include "corvane/catalogue/disc_sources.h"

namespace corvane {

namespace fs = std::filesystem;

std::vector<std::string> GatherFolder(const std::string& folder, std::string* error) {
    std::vector<std::string> files;
    std::error_code failure;
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end;
         it.increment(failure)) {
        std::error_code typeError;
        if (it->is_directory(typeError)) continue;
        files.push_back(it->path().string());
    }
    if (failure && error) {
        *error = "The folder cannot be read: " + folder + " (" + failure.message() + ")";
    }
    // In name order, as a Windows folder lists them: a scan goes through a
    // folder the same way every time, and "n of m files" means the first n.
    std::sort(files.begin(), files.end());
    return files;
}

DropPlan PlanDrop(const std::vector<std::string>& items) {
    DropPlan plan;
    bool disc = false;
    for (const std::string& item : items) {
        const std::string name = fs::path(item).filename().string();
        if (item == "." || item == ".." || name == "." || name == "..") {
            plan.refusal = kDotsRefused;
            return plan;
        }
        std::error_code error;
        disc =
            disc || IsDicomdirName(name) || (fs::is_directory(item, error) && FindDicomdir(item));
    }
    // A disc among the items: every item is opened as a disc or tree opens
    // it, the disc through its DICOMDIR, in the order given.
    if (disc) {
        plan.disc = items;
        plan.scan = true;
        return plan;
    }
    // Every item is read, in order, whatever its kind: a folder's files
    // where it stands among the others.
    bool folders = false;
    for (const std::string& item : items) {
        std::error_code error;
        if (!fs::is_directory(item, error)) {
            plan.files.push_back(item);
            continue;
        }
        if (plan.folder.empty()) plan.folder = item;
        folders = true;
        const std::vector<std::string> folderFiles = GatherFolder(item, &plan.refusal);
        if (!plan.refusal.empty()) {
            plan.files.clear();
            return plan;
        }
        plan.files.insert(plan.files.end(), folderFiles.begin(), folderFiles.end());
    }
    plan.scan = folders || plan.files.size() > 1;
    return plan;
}

}  // namespace corvane
