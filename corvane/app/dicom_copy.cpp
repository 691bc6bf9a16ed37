/*
 * Turns catalogue selections into what a DICOM export needs, and turns its outcome back into
 * report lines. Series indexes become file paths, and a patient's index becomes the indexes of the
 * series whose patient matches. An export outcome becomes tagged text lines. Each function reads
 * the catalogue through one Read() view held for its whole length.
 */
#include "corvane/app/dicom_copy.h"

#include "corvane/catalogue/text_compare.h"

namespace corvane {

std::vector<std::string> FilesOfSeries(const CTarnCatalog& catalogue,
                                       const std::vector<int>& series) {
    std::vector<std::string> files;
    const auto records = catalogue.Read();
    for (const int n : series) {
        // An index that the series list does not hold gives null and is skipped.
        const CTarnImageInfo* s = records->series.At(n);
        if (!s) continue;
        // Each path is compared only with the last one added, also across series, so the
        // neighbouring frames of one file add it once.
        for (int i = 0; i < s->count; ++i)
            if (files.empty() || files.back() != s->filePaths[i]) files.push_back(s->filePaths[i]);
    }
    return files;
}

std::vector<int> SeriesOfPatient(const CTarnCatalog& catalogue, int patientIndex) {
    std::vector<int> series;
    const auto records = catalogue.Read();
    // A patient index outside the list answers an empty list.
    if (patientIndex < 0 || patientIndex >= int(records->patients.size())) return series;
    const PatientIdentity patient = records->patients[patientIndex].Identity();
    for (int i = 0; i < records->series.Count(); ++i)
        if (SamePatient(records->series.At(i)->Patient(), patient)) series.push_back(i);
    return series;
}

std::vector<ExportLine> ExportLines(const DicomExportOutcome& outcome, const std::string& folder) {
    std::vector<ExportLine> lines;
    // The summary line comes first: the error when the export failed, else the written count, so
    // 12 files give ("exported", folder, "12"). The per-file failures, the warnings and, when
    // stopped, a closing note follow.
    if (!outcome.error.empty()) {
        lines.push_back({"error", folder, outcome.error});
    } else {
        lines.push_back({"exported", folder, std::to_string(outcome.written)});
    }
    for (const ExportNote& failure : outcome.failures)
        lines.push_back({"error", failure.file, failure.text});
    for (const ExportNote& warning : outcome.warnings)
        lines.push_back({"note", warning.file, warning.text});
    if (outcome.stopped)
        lines.push_back({"note", folder, "Stopped: the DICOMDIR lists what was written"});
    return lines;
}

}  // namespace corvane
