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
    int refused = 0;    // images sent that were not asked for, or came twice
    std::string error;  // empty when the retrieve ran to its end
};

// What a query answers when its stop was asked for.
constexpr const char* kStopped = "Stopped";

// A DICOM archive as the query and retrieve code sees it, whatever
// protocol it speaks. Every call is bounded by the archive's time-out, and
// the queries by their stop too, which ends them at once.
class Archive {
  public:
    virtual ~Archive() = default;

    virtual const OnlineNode& node() const = 0;
    // Empty when the archive answered.
    virtual std::string Echo() const = 0;
    // Studies matching query, at most limit of them (the archive is asked to
    // stop there).
    virtual QueryAnswer FindStudies(const StudyQuery& query, std::size_t limit,
                                    const platform::StopToken& stop = {}) const = 0;
    // At most kMaxSeriesInStudy rows; an archive that lists more gets an
    // error, not a longer list.
    virtual std::string FindSeries(const std::string& studyUid, std::vector<SeriesRow>& rows,
                                   const platform::StopToken& stop = {}) const = 0;
    // At most kMaxImagesInSeries UIDs; an archive that lists more gets an
    // error, not a longer list.
    virtual std::string FindImages(const std::string& studyUid, const std::string& seriesUid,
                                   std::vector<std::string>& sopUids,
                                   const platform::StopToken& stop = {}) const = 0;
    // Brings one series, or sopUids of it when that is not empty, into
    // folder: each image written whole as <SOP Instance UID>.dcm (or not at
    // all); onImage runs after each. Only images of the study and series
    // enter, only those in expected (else sopUids) when it is not empty, and
    // each once; the others are counted as refused. A stop ends the transfer, keeping what
    // arrived. Images the archive could not send show as fewer stored than
    // asked for.
    virtual GetOutcome Get(const std::string& studyUid, const std::string& seriesUid,
                           const std::vector<std::string>& sopUids,
                           const std::vector<std::string>& expected, const std::string& folder,
                           const std::function<void()>& onImage,
                           const platform::StopToken& stop) const = 0;
};

constexpr std::size_t kMaxImagesInSeries = 50000;
// What FindImages answers an archive that lists more.
std::string TooManyImages(const OnlineNode& node);
// A study's series: far more than any scanner makes.
constexpr std::size_t kMaxSeriesInStudy = 10000;
// What FindSeries answers an archive that lists more.
std::string TooManySeries(const OnlineNode& node);

// The client for node's protocol.
std::unique_ptr<Archive> ArchiveFor(const OnlineNode& node, int timeoutSeconds = 30);

}  // namespace corvane::online
