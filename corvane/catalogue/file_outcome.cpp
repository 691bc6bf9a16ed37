/*
 * Turns a scan's per-file outcomes into what is reported afterwards: a sentence for each skip
 * reason, the failures passed over without asking, and how many files or images each reason
 * skipped.
 */
#include "corvane/catalogue/file_outcome.h"

#include <algorithm>

namespace corvane {

const char* SkipText(SkipReason reason) {
    switch (reason) {
        case SkipReason::IndexFile:
            return "An index file, not an image";
        case SkipReason::NoRoom:
            return "The catalogue holds 256 series; its images were not loaded";
        case SkipReason::NoImage:
            return "A DICOM object without an image";
        case SkipReason::NotDicom:
            return "Not a DICOM file";
        case SkipReason::AlreadyLoaded:
            return "Its image is already loaded";
    }
    // Reached only for a value outside the enumeration, which gets an empty sentence.
    return "";
}

std::vector<FileOutcome> PassedOver(const std::vector<FileOutcome>& outcomes) {
    std::vector<FileOutcome> passed;
    // Keeps only failures the user was not asked about; stored and skipped files never count.
    std::copy_if(
        outcomes.begin(), outcomes.end(), std::back_inserter(passed),
        [](const FileOutcome& o) { return o.kind == FileOutcome::Kind::Failed && !o.asked; });
    return passed;
}

// Sums the images field rather than counting files, so a skipped file that holds 3 images adds 3
// here, while CountSkipped adds 1 for it.
int CountSkippedImages(const std::vector<FileOutcome>& outcomes, SkipReason reason) {
    int images = 0;
    for (const FileOutcome& o : outcomes) {
        if (o.kind == FileOutcome::Kind::Skipped && o.reason == reason) images += o.images;
    }
    return images;
}

int CountSkipped(const std::vector<FileOutcome>& outcomes, SkipReason reason) {
    return int(std::count_if(outcomes.begin(), outcomes.end(), [reason](const FileOutcome& o) {
        return o.kind == FileOutcome::Kind::Skipped && o.reason == reason;
    }));
}

}  // namespace corvane
