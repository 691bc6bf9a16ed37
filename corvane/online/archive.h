#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvane/online/online_node.h"
#include "corvane/online/study_query.h"
#include "platform/core/job.h"

namespace corvane::online {

struct GetOutcome {
    int stored = 0;     // images written by this retrieve
    std::string error;  // empty when the retrieve ran to its end
};

// A DICOM archive as the query and retrieve code sees it, whatever
// protocol it speaks. Every call is bounded by the archive's time-out.
class Archive {
  public:
    virtual ~Archive() = default;

    virtual const OnlineNode& node() const = 0;
    // Empty when the archive answered.
    virtual std::string Echo() const = 0;
    // Studies matching query, at most limit of them (the archive is asked to
    // stop there).
    virtual QueryAnswer FindStudies(const StudyQuery& query, std::size_t limit) const = 0;
    virtual std::string FindSeries(const std::string& studyUid,
                                   std::vector<SeriesRow>& rows) const = 0;
    virtual std::string FindImages(const std::string& studyUid, const std::string& seriesUid,
                                   std::vector<std::string>& sopUids) const = 0;
    // Brings one series, or sopUids of it when that is not empty, into
    // folder: each image written whole as <SOP Instance UID>.dcm (or not at
    // all); onImage runs after each. A stop ends the transfer, keeping what
    // arrived. Images the archive could not send show as fewer stored than
    // asked for.
    virtual GetOutcome Get(const std::string& studyUid, const std::string& seriesUid,
                           const std::vector<std::string>& sopUids, const std::string& folder,
                           const std::function<void()>& onImage,
                           const platform::StopToken& stop) const = 0;
};

// The client for node's protocol.
std::unique_ptr<Archive> ArchiveFor(const OnlineNode& node, int timeoutSeconds = 30);

}  // namespace corvane::online
