#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace corvane {

// What to copy where: DICOM files as a disc holds them, under folder/DICOM
// with a DICOMDIR beside it, de-identified or not.
struct DicomExportRequest {
    std::vector<std::string> files;  // in the order to write them; repeats are written once
    std::string folder;
    bool anonymize = false;
};

// A file that was left out or came with a warning, and why.
struct ExportNote {
    std::string file, text;
};

struct DicomExportOutcome {
    std::string error;  // why nothing was written; empty when the export ran
    int written = 0;    // files written and listed in the DICOMDIR
    std::vector<ExportNote> failures;
    std::vector<ExportNote> warnings;
    bool stopped = false;  // stopped before the last file; what was written is listed
};

// Writes the files as DICOM files in folder/DICOM/PAT00001/STU00001/
// SER00001/IMG00001 ... (one folder a patient, study and series, names a
// disc can hold) and a DICOMDIR listing them. The originals are only read.
// Refuses a folder that already holds a DICOMDIR or a DICOM folder, and one
// without room for the copies. Between files, stops when stop is set;
// fileDone, when given, is called after each file, written or not.
DicomExportOutcome ExportDicom(const DicomExportRequest& request,
                               const std::atomic<bool>* stop = nullptr,
                               const std::function<void()>& fileDone = {});

}  // namespace corvane
