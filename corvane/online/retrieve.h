#pragma once

#include <functional>
#include <string>
#include <vector>

#include "corvane/online/archive.h"
#include "platform/core/job.h"

namespace corvane::online {

struct RetrieveRequest {
    std::string studyUid;
    std::vector<std::string> seriesUids;  // empty: every series of the study
    std::string cacheRoot;                // the folder that holds online/ (beside local/)
};

struct RetrieveOutcome {
    std::string folder;  // where the study's images are
    int fetched = 0;     // images that came now
    int cached = 0;      // images that were there already
    // One line per series that did not come whole: "<series UID>: <reason>".
    std::vector<std::string> notFetched;
    // Series UIDs of the series that are not whole in the folder: failed,
    // short of images, or not reached before a stop.
    std::vector<std::string> incompleteSeries;
    std::string error;  // the retrieve could not start (bad UID, archive unreachable)
    bool stopped = false;
};

// cacheRoot/online/<Study Instance UID>.
std::string CacheFolderOf(const std::string& cacheRoot, const std::string& studyUid);

// Brings the series into the study's cache folder (C-GET, C-MOVE or WADO-RS), asking the
// archive first which images each series has so that images already cached
// are not fetched again. progress(done, total) after each image; a stop ends
// the transfer, keeping what arrived.
RetrieveOutcome Retrieve(const Archive& archive, const RetrieveRequest& request,
                         const std::function<void(int done, int total)>& progress,
                         const platform::StopToken& stop);

}  // namespace corvane::online
