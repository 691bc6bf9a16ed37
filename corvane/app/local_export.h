#pragma once

#include <string>
#include <vector>

#include "corvane/catalogue/catalogue.h"

namespace corvane {

constexpr const char* kSelectPatient = "Please select a patient";
constexpr const char* kExportComplete = "Data export complete!";

// Writes every series record of patient patientIndex (the records whose
// patient name and birth date equal the patient's, letter case counting) as
// baseFolder/<patient folder>/<NNNN>_<count>.xv, each with its sidecar
// (<NNNN>_<count>.xvs). Answers one line per file
// that could not be written, naming the series and why.
std::vector<std::string> ExportPatientToLocal(const CTarnCatalog& catalogue, int patientIndex,
                                              const std::string& baseFolder);

// Where the patient's series go: baseFolder/<patient folder>.
std::string LocalPatientFolder(const CTarnPatient& patient, const std::string& baseFolder);

// The local database folder: "local" in the writable program folder (the
// current folder when Corvane runs from its own folder; see program_files.h).
std::string LocalDatabaseFolder();

}  // namespace corvane
