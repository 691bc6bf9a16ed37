#include "corvane/catalogue/scan_summary.h"

#include <vector>

namespace corvane {
namespace {

void AddSentence(std::string& text, const std::string& sentence) {
    if (!text.empty()) text += '\n';
    text += sentence;
}

}  // namespace

std::string NotLoadedSentence(int images) {
    return (images == 1 ? std::string("1 image was") : std::to_string(images) + " images were") +
           " not loaded: the catalogue holds 256 series, the most it can";
}

ScanSummary SummariseScan(const CatalogueRecords& records) {
    ScanSummary summary;
    const std::vector<FileOutcome> passedOver = PassedOver(records.outcomes);
    if (passedOver.size() == 1)
        AddSentence(summary.text, "1 more file could not be read and was skipped");
    if (passedOver.size() > 1) {
        AddSentence(summary.text, std::to_string(passedOver.size()) +
                                      " more files could not be read and were skipped");
    }
    if (records.imagesNotLoaded > 0) {
        AddSentence(summary.text, NotLoadedSentence(records.imagesNotLoaded));
    }
    for (const FileOutcome& file : passedOver) {
        if (!summary.details.empty()) summary.details += '\n';
        summary.details += file.path + ": " + file.message;
    }
    return summary;
}

}  // namespace corvane
