/*
 * Writes one patient's series from the catalogue into a local folder as XV files with sidecars,
 * and names that folder. ExportPatientToLocal takes one snapshot of the records, checks the
 * patient index, then turns each series of that patient into an XvSeries holding its geometry,
 * name, birth date and every image's pixels. It writes the file, and then the sidecar only if the
 * file succeeded. A failed series adds one line to the answer and the loop goes on.
 */
#include "corvane/app/local_export.h"

#include <filesystem>

#include "corvane/catalogue/series_sidecar.h"
#include "corvane/catalogue/text_compare.h"
#include "corvane/export/xv_file.h"
#include "platform/core/program_files.h"

namespace corvane {

namespace fs = std::filesystem;

std::string LocalDatabaseFolder() {
    return (fs::path(platform::WritableProgramFolder()) / "local").string();
}

std::string LocalPatientFolder(const CTarnPatient& patient, const std::string& baseFolder) {
    return (fs::path(baseFolder) / XvFolderName(patient.name, patient.id)).string();
}

std::vector<std::string> ExportPatientToLocal(const CTarnCatalog& c, int patientIndex,
                                              const std::string& baseFolder) {
    std::vector<std::string> failures;
    // Records are read under the lock, so a running scan cannot change them mid-write.
    const auto records = c.Read();
    // An index out of range or an empty series list both give this one line.
    if (patientIndex < 0 || patientIndex >= int(records->patients.size()) ||
        records->series.Count() == 0) {
        failures.push_back("The selected patient is no longer in the catalogue");
        return failures;
    }
    const CTarnPatient& patient = records->patients[patientIndex];
    // The series merged into this patient, however each file spelled it; one folder.
    const fs::path folder = LocalPatientFolder(patient, baseFolder);
    for (int i = 0; i < records->series.Count(); ++i) {
        const CTarnImageInfo& s = *records->series.At(i);
        if (!SamePatient(s.Patient(), patient.Identity())) continue;
        std::error_code error;
        // This runs for each matching series, so a patient with no series gets no folder; when the
        // folder already exists, error stays clear.
        fs::create_directories(folder, error);
        if (error) {
            failures.push_back("series " + std::to_string(i) + ": cannot create " +
                               folder.string() + " (" + error.message() + ")");
            continue;
        }
        XvSeries series;
        series.columns = s.columns;
        series.rows = s.rows;
        for (int k = 0; k < 3; ++k) series.spacing[k] = s.spacing[k];
        series.patientName = s.patientName;
        series.patientDob = s.patientDob;
        for (int k = 0; k < s.count; ++k) series.images.push_back(s.Pixels(k));
        const std::string path = (folder / XvFileName(i, s.count)).string();
        std::string written = WriteXvFile(path, series);
        // An empty string means success, so one series adds at most one failure line.
        if (written.empty())
            written = WriteXvSidecar(XvSidecarPath(path), SidecarOfSeries(s, patient.sex));
        if (!written.empty()) failures.push_back("series " + std::to_string(i) + ": " + written);
    }
    return failures;
}

}  // namespace corvane
