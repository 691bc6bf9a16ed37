#pragma once

#include <functional>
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

// Query and retrieve over DIMSE (DCMTK's DcmSCU): one association a call,
// every wait bounded by the time-out.
class DimseClient {
  public:
    explicit DimseClient(OnlineNode node, int timeoutSeconds = 30);

    // C-ECHO; empty when the archive answered.
    std::string Echo() const;
    // C-FIND at study level, at most limit studies (the archive is asked to
    // stop there).
    QueryAnswer FindStudies(const StudyQuery& query, std::size_t limit = kMaxStudies) const;
    std::string FindSeries(const std::string& studyUid, std::vector<SeriesRow>& rows) const;
    std::string FindImages(const std::string& studyUid, const std::string& seriesUid,
                           std::vector<std::string>& sopUids) const;
    // C-GET of one series, or of sopUids of it when that is not empty. Each
    // image is written whole as folder/<SOP Instance UID>.dcm (or not at
    // all); onImage runs after each. A stop ends the transfer with C-CANCEL.
    // Images the archive could not send show as fewer stored than asked for.
    GetOutcome Get(const std::string& studyUid, const std::string& seriesUid,
                   const std::vector<std::string>& sopUids, const std::string& folder,
                   const std::function<void()>& onImage, const platform::StopToken& stop) const;

    const OnlineNode& node() const { return node_; }

  private:
    OnlineNode node_;
    int timeoutSeconds_;
};

}  // namespace corvane::online
