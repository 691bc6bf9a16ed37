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
    const int notDicom = CountSkipped(records.outcomes, SkipReason::NotDicom);
    if (notDicom > 0) {
        AddSentence(summary.text, notDicom == 1 ? "1 file that is not DICOM was passed over"
                                                : std::to_string(notDicom) +
                                                      " files that are not DICOM were passed over");
    }
    const int noImage = CountSkipped(records.outcomes, SkipReason::NoImage);
    if (noImage > 0) {
        AddSentence(summary.text, noImage == 1
                                      ? "1 DICOM object without an image was passed over"
                                      : std::to_string(noImage) +
                                            " DICOM objects without an image were passed over");
    }
    const int loaded = CountSkippedImages(records.outcomes, SkipReason::AlreadyLoaded);
    if (loaded > 0) {
        AddSentence(summary.text, loaded == 1
                                      ? "1 image was already loaded"
                                      : std::to_string(loaded) + " images were already loaded");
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
