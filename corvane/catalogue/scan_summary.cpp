#include "corvane/catalogue/scan_summary.h"

#include <vector>

namespace corvane {
namespace {

void AddSentence(std::string& text, const std::string& sentence) {
    if (!text.empty()) text += '\n';
    text += sentence;
}

}  // namespace

ScanSummary SummariseScan(const CatalogueRecords& records) {
    ScanSummary summary;
    const std::vector<FileOutcome> passedOver = PassedOver(records.outcomes);
    if (passedOver.size() == 1)
        AddSentence(summary.text, "1 more file could not be read and was skipped");
    if (passedOver.size() > 1) {
        AddSentence(summary.text, std::to_string(passedOver.size()) +
                                      " more files could not be read and were skipped");
    }
    for (const FileOutcome& file : passedOver) {
        if (!summary.details.empty()) summary.details += '\n';
        summary.details += file.path + ": " + file.message;
    }
    return summary;
}

}  // namespace corvane
