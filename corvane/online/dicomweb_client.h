#pragma once

#include <string>
#include <vector>

#include "corvane/online/archive.h"

namespace corvane::online {

// Query and retrieve over DICOMweb: QIDO-RS for the queries, WADO-RS for the
// images, with the node's credentials.
class DicomWebClient : public Archive {
  public:
    explicit DicomWebClient(OnlineNode node, int timeoutSeconds = 30);

    const OnlineNode& node() const override { return node_; }
    // A QIDO-RS request for one study.
    std::string Echo() const override;
    QueryAnswer FindStudies(const StudyQuery& query, std::size_t limit,
                            const platform::StopToken& stop = {}) const override;
    std::string FindSeries(const std::string& studyUid, std::vector<SeriesRow>& rows,
                           const platform::StopToken& stop = {}) const override;
    std::string FindImages(const std::string& studyUid, const std::string& seriesUid,
                           std::vector<std::string>& sopUids,
                           const platform::StopToken& stop = {}) const override;
    // A whole series in one WADO-RS request, or image by image for a list.
    GetOutcome Get(const std::string& studyUid, const std::string& seriesUid,
                   const std::vector<std::string>& sopUids,
                   const std::vector<std::string>& expected, const std::string& folder,
                   const std::function<void()>& onImage,
                   const platform::StopToken& stop) const override;

  private:
    OnlineNode node_;
    int timeoutSeconds_;
};

}  // namespace corvane::online
