/*
 * Builds the end-of-scan texts. SummariseScan writes one sentence per kind of problem into text
 * and the matching paths into details, one per line. The other functions make status-line
 * sentences from the records' counts.
 */
#include "corvane/catalogue/scan_summary.h"

#include <algorithm>
#include <vector>

namespace corvane {
namespace {

// The newline goes only between entries, so a text nothing was added to stays empty.
void AddSentence(std::string& text, const std::string& sentence) {
    if (!text.empty()) text += '\n';
    text += sentence;
}

void AddLine(std::string& details, const std::string& line) {
    if (!details.empty()) details += '\n';
    details += line;
}

// "1 <one>" or "n <many>"; nothing for none.
void AddCount(std::string& text, std::size_t count, const std::string& one,
              const std::string& many) {
    // Example: count 1 gives "1 file ...", count 3 gives "3 files ...", and 0 adds nothing.
    if (count == 1) AddSentence(text, "1 " + one);
    if (count > 1) AddSentence(text, std::to_string(count) + " " + many);
}

}  // namespace

// Example: (5, 19) gives "5 of 19 files were read; series marked (incomplete) may lack images".
std::string FilesReadSentence(std::size_t read, std::size_t total) {
    return std::to_string(read) + " of " + std::to_string(total) +
           " files were read; series marked (incomplete) may lack images";
}

namespace {

std::string Counted(std::size_t count, const char* one, const char* many) {
    // Only 1 takes the singular: 0 gives "0 patients".
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string LoadedSentence(const CatalogueRecords& records) {
    std::size_t images = 0;
    // The image total is the sum of every series' count.
    for (int i = 0; i < records.series.Count(); ++i)
        images += std::size_t(records.series.At(i)->count);
    return Counted(records.patients.size(), "patient", "patients") + ", " +
           Counted(std::size_t(records.series.Count()), "series", "series") + ", " +
           Counted(images, "image", "images");
}

std::string IncompleteNote(const CatalogueRecords& records) {
    // filesRead at or above filesInScan means the scan reached every file, so the series lacks
    // images for some other reason.
    if (records.filesRead >= records.filesInScan) return "(incomplete: not every image came)";
    return "(incomplete: the scan read " + std::to_string(records.filesRead) + " of " +
           std::to_string(records.filesInScan) + " files)";
}

std::string NotLoadedSentence(int images) {
    // Example: 1 gives "1 image was not loaded: ...", and 3 gives "3 images were not loaded: ...".
    return (images == 1 ? std::string("1 image was") : std::to_string(images) + " images were") +
           " not loaded: the catalogue holds 256 series, the most it can";
}

ScanSummary SummariseScan(const CatalogueRecords& records, const TreePlan* tree,
                          std::size_t firstOutcome) {
    // firstOutcome is clamped to the list's size, so a start past the end gives no outcomes rather
    // than an iterator beyond end.
    const std::vector<FileOutcome> outcomes(
        records.outcomes.begin() + std::ptrdiff_t(std::min(firstOutcome, records.outcomes.size())),
        records.outcomes.end());
    ScanSummary summary;
    std::string& text = summary.text;
    // Tree findings come first: its notes, then counts of missing, non-file and refused
    // references.
    if (tree) {
        for (const std::string& note : tree->notes) AddSentence(text, note);
        AddCount(text, tree->missing.size(), "file named in the DICOMDIR is missing",
                 "files named in the DICOMDIR are missing");
        AddCount(text, tree->notFiles.size(),
                 "reference of the DICOMDIR names something other than a file and was not read",
                 "references of the DICOMDIR name something other than a file and were not read");
        AddCount(text, tree->refused.size(),
                 "reference of the DICOMDIR leaves the disc and was not read",
                 "references of the DICOMDIR leave the disc and were not read");
    }
    // The outcomes PassedOver returns are both counted here and listed one per line in details
    // further down.
    const std::vector<FileOutcome> passedOver = PassedOver(outcomes);
    AddCount(text, passedOver.size(), "more file could not be read and was skipped",
             "more files could not be read and were skipped");
    AddCount(text, std::size_t(CountSkipped(outcomes, SkipReason::NotDicom)),
             "file that is not DICOM was passed over", "files that are not DICOM were passed over");
    AddCount(text, std::size_t(CountSkipped(outcomes, SkipReason::NoImage)),
             "DICOM object without an image was passed over",
             "DICOM objects without an image were passed over");
    AddCount(text, std::size_t(CountSkippedImages(outcomes, SkipReason::AlreadyLoaded)),
             "image was already loaded", "images were already loaded");
    // Only a positive count of images the catalogue had no room for adds this sentence.
    if (records.imagesNotLoaded > 0) AddSentence(text, NotLoadedSentence(records.imagesNotLoaded));
    if (tree) {
        // Details follow the same order as the counts above: missing, not a file, not read, then
        // each passed-over file with its message.
        for (const std::string& path : tree->missing) AddLine(summary.details, "Missing: " + path);
        for (const std::string& path : tree->notFiles)
            AddLine(summary.details, "Not a file: " + path);
        for (const std::string& path : tree->refused) AddLine(summary.details, "Not read: " + path);
    }
    for (const FileOutcome& file : passedOver)
        AddLine(summary.details, file.path + ": " + file.message);
    return summary;
}

}  // namespace corvane
