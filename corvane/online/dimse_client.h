#pragma once

#include <string>
#include <vector>

#include "corvane/online/archive.h"

namespace corvane::online {

// Query and retrieve over DIMSE (DCMTK's DcmSCU): one association a call.
// Retrieve is C-GET; when the archive will not C-GET and the node has a
// receive port, C-MOVE to a storage listener of our own on that port.
class DimseClient : public Archive {
  public:
    explicit DimseClient(OnlineNode node, int timeoutSeconds = 30);

    const OnlineNode& node() const override { return node_; }
    // C-ECHO.
    std::string Echo() const override;
    // C-FIND at study level.
    QueryAnswer FindStudies(const StudyQuery& query, std::size_t limit,
                            const platform::StopToken& stop = {}) const override;
    std::string FindSeries(const std::string& studyUid, std::vector<SeriesRow>& rows,
                           const platform::StopToken& stop = {}) const override;
    std::string FindImages(const std::string& studyUid, const std::string& seriesUid,
                           std::vector<std::string>& sopUids,
                           const platform::StopToken& stop = {}) const override;
    GetOutcome Get(const std::string& studyUid, const std::string& seriesUid,
                   const std::vector<std::string>& sopUids,
                   const std::vector<std::string>& expected, const std::string& folder,
                   const std::function<void()>& onImage,
                   const platform::StopToken& stop) const override;

  private:
    // How a C-GET came out, for the choice of falling back to C-MOVE.
    struct GetAttempt {
        GetOutcome outcome;
        bool refused = false;  // the archive would not C-GET at all
    };
    GetAttempt TryGet(const std::string& studyUid, const std::string& seriesUid,
                      const std::vector<std::string>& sopUids,
                      const std::vector<std::string>& expected, const std::string& folder,
                      const std::function<void()>& onImage, const platform::StopToken& stop) const;
    GetOutcome Move(const std::string& studyUid, const std::string& seriesUid,
                    const std::vector<std::string>& sopUids,
                    const std::vector<std::string>& expected, const std::string& folder,
                    const std::function<void()>& onImage, const platform::StopToken& stop) const;

    OnlineNode node_;
    int timeoutSeconds_;
};

}  // namespace corvane::online
