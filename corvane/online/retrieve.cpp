/*
 * Fetches a study's series from an archive into a per-study cache folder, skipping images that are
 * already there. Retrieve checks every UID, asks the archive for the study's series when none were
 * named, and clears half-written ".part" files left in the folder. It then asks the archive which
 * images each series has and plans a transfer of those not yet cached. Each plan goes to
 * Archive::Get, and the outcome gathers counts, one reason line per series not fetched whole, and
 * the UIDs of the series left incomplete.
 */
#include "corvane/online/retrieve.h"

#include <filesystem>

#include "corvane/online/image_admission.h"

namespace corvane::online {
namespace {

namespace fs = std::filesystem;

// The error_code overload turns any file system failure into "not cached", so such an image is
// fetched again.
bool IsCached(const fs::path& folder, const std::string& sop) {
    std::error_code error;
    return fs::is_regular_file(folder / (sop + ".dcm"), error);
}

// Images a retrieve that was killed left half-written; the scan of the
// folder would ask about each of them.
void RemoveUnfinishedImages(const fs::path& folder) {
    // Iteration stops at the first error reading the folder; a file that cannot be removed is left
    // in place and its error ignored.
    std::error_code error, ignored;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".part") fs::remove(it->path(), ignored);
    }
}

}  // namespace

std::string CacheFolderOf(const std::string& cacheRoot, const std::string& studyUid) {
    return (fs::path(cacheRoot) / "online" / studyUid).string();
}

RetrieveOutcome Retrieve(const Archive& archive, const RetrieveRequest& request,
                         const std::function<void(int, int)>& progress,
                         const platform::StopToken& stop) {
    RetrieveOutcome outcome;
    // UIDs are checked before any folder is made, since the study UID becomes a folder name and
    // image UIDs become file names.
    if (!IsSafeUid(request.studyUid)) {
        outcome.error = "Not a Study Instance UID: " + request.studyUid;
        return outcome;
    }
    for (const std::string& series : request.seriesUids) {
        if (!IsSafeUid(series)) {
            outcome.error = "Not a Series Instance UID: " + series;
            return outcome;
        }
    }
    std::vector<std::string> seriesUids = request.seriesUids;
    if (seriesUids.empty()) {
        std::vector<SeriesRow> rows;
        outcome.error = archive.FindSeries(request.studyUid, rows, stop);
        // A stop during the series query counts as a stop, not a failure, whatever error text the
        // query gave.
        if (stop.StopRequested()) {
            outcome.error.clear();
            outcome.stopped = true;
            return outcome;
        }
        if (!outcome.error.empty()) return outcome;
        for (const SeriesRow& row : rows) seriesUids.push_back(row.seriesUid);
        if (seriesUids.empty()) {
            outcome.error = "The archive has no study " + request.studyUid;
            return outcome;
        }
    }
    outcome.folder = CacheFolderOf(request.cacheRoot, request.studyUid);
    std::error_code error;
    fs::create_directories(outcome.folder, error);
    if (error) {
        outcome.error = "Cannot create " + outcome.folder + " (" + error.message() + ")";
        return outcome;
    }
    RemoveUnfinishedImages(outcome.folder);

    // Which images each series has, and which of them are missing here.
    struct Plan {
        std::string seriesUid;
        std::vector<std::string> missing;
        bool whole = false;  // nothing cached: ask for the series as such
    };
    std::vector<Plan> plans;
    int total = 0;
    for (const std::string& series : seriesUids) {
        std::vector<std::string> images;
        const std::string found = archive.FindImages(request.studyUid, series, images, stop);
        if (stop.StopRequested()) break;  // told below, as a stop
        if (!found.empty()) {
            outcome.notFetched.push_back(series + ": " + found);
            outcome.incompleteSeries.push_back(series);  // images cached before stay alone
            continue;
        }
        if (images.empty()) {
            outcome.notFetched.push_back(series + ": The archive has no images of this series");
            continue;
        }
        Plan plan{series, {}, false};
        // Example: 10 images, 3 already cached: cached grows by 3, missing holds 7, whole is false
        // and total grows by 7. A UID that fails IsSafeUid is never looked for on disk, so it is
        // always counted missing.
        for (const std::string& sop : images) {
            if (IsSafeUid(sop) && IsCached(outcome.folder, sop)) {
                ++outcome.cached;
            } else {
                plan.missing.push_back(sop);
            }
        }
        plan.whole = plan.missing.size() == images.size();
        total += int(plan.missing.size());
        // A fully cached series gets no plan and needs no transfer.
        if (!plan.missing.empty()) plans.push_back(std::move(plan));
    }

    int done = 0;
    // total counts only the missing images, so progress runs up to the number of images to fetch,
    // not the size of the study.
    const std::function<void()> onImage = [&] {
        ++done;
        if (progress) progress(done, total);
    };
    for (const Plan& plan : plans) {
        // After a stop the remaining plans are not fetched, but each is listed as incomplete.
        if (stop.StopRequested()) {
            outcome.incompleteSeries.push_back(plan.seriesUid);
            continue;
        }
        // A whole plan passes an empty image list, asking for the series as such; otherwise only
        // the missing images are named.
        const GetOutcome got = archive.Get(request.studyUid, plan.seriesUid,
                                           plan.whole ? std::vector<std::string>{} : plan.missing,
                                           plan.missing, outcome.folder, onImage, stop);
        outcome.fetched += got.stored;
        // stored is compared with the images asked for, so a short count marks the series
        // incomplete even when Get gave no error.
        const int missing = int(plan.missing.size()) - got.stored;
        if (!got.error.empty() || missing > 0) outcome.incompleteSeries.push_back(plan.seriesUid);
        if (got.refused > 0)
            outcome.notFetched.push_back(plan.seriesUid + ": " + RefusedSentence(got.refused));
        if (!got.error.empty()) {
            outcome.notFetched.push_back(plan.seriesUid + ": " + got.error);
        } else if (missing > 0 && !stop.StopRequested()) {
            outcome.notFetched.push_back(plan.seriesUid + ": " + std::to_string(missing) +
                                         (missing == 1 ? " image" : " images") + " did not arrive");
        }
    }
    outcome.stopped = stop.StopRequested();
    return outcome;
}

}  // namespace corvane::online
