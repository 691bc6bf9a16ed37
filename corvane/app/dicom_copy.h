#pragma once

#include <functional>
#include <string>
#include <vector>

#include "corvane/catalogue/catalogue.h"
#include "corvane/share/dicom_export.h"

namespace corvane {

// The files the series were read from, in series and image order, once each
// (the frames of a multi-frame file share it).
std::vector<std::string> FilesOfSeries(const CTarnCatalog& catalogue,
                                       const std::vector<int>& series);

// The series of the patient, as the lists number them.
std::vector<int> SeriesOfPatient(const CTarnCatalog& catalogue, int patientIndex);

// What an export did as the lines a scan prints and a message box shows:
// ("error", file, why) and ("note", file, warning) after an "exported"
// line naming the folder and how many files it holds.
using ExportLine = std::vector<std::string>;
std::vector<ExportLine> ExportLines(const DicomExportOutcome& outcome, const std::string& folder);

}  // namespace corvane
