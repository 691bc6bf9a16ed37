#pragma once

#include <string>
#include <vector>

namespace corvane {

// Why a file added nothing to the catalogue without being an error.
enum class SkipReason {
    IndexFile,      // a DICOMDIR or the programs' version file
    NoRoom,         // the catalogue holds 256 series and its images start another
    NoImage,        // a valid DICOM object without an image (report, structure set ...)
    NotDicom,       // not DICOM at all, where such files are expected (a disc, a tree)
    AlreadyLoaded,  // its SOP Instance UID is in the catalogue already
};

// What became of one file a scan or an open read.
struct FileOutcome {
    enum class Kind { Stored, Skipped, Failed };

    std::string path;
    Kind kind = Kind::Stored;
    SkipReason reason = SkipReason::IndexFile;  // of a skipped file
    // Of a failed file: the reader's or the builder's error; of a stored one,
    // what it lost (a local database file's unreadable sidecar).
    std::string message;
    bool asked = false;  // the user was asked about the failure, not passed it over
    int images = 0;      // of a file already loaded: how many images it holds
};

// The sentence a --scan "skipped" line gives for a reason.
const char* SkipText(SkipReason reason);

// The files a scan failed on without asking, after "Yes to All".
std::vector<FileOutcome> PassedOver(const std::vector<FileOutcome>& outcomes);
// How many files were skipped for reason.
int CountSkipped(const std::vector<FileOutcome>& outcomes, SkipReason reason);
// How many images the files skipped for reason held.
int CountSkippedImages(const std::vector<FileOutcome>& outcomes, SkipReason reason);

}  // namespace corvane
