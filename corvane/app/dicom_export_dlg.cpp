/*
 * Runs an interactive DICOM export: it asks for a folder and whether to de-identify, gathers the
 * series' files, and copies them on a file job whose progress dialog steps once per file. The job
 * body fills a shared outcome on the job's thread. The finished callback runs on the window's
 * thread once the body has returned; it adds any thrown failure to the outcome and shows a summary
 * box built from ExportLines.
 */
#include "corvane/app/dicom_export_dlg.h"

#include <memory>

#include "corvane/app/dicom_copy.h"
#include "corvane/app/file_job.h"

namespace corvane {

namespace {

// What the closing box says: the count and folder, and each file left out
// or to look at in the details.
void TellExported(platform::Prompts& prompts, const DicomExportOutcome& outcome,
                  const std::string& folder) {
    std::string text, details;
    for (const ExportLine& line : ExportLines(outcome, folder)) {
        // The main sentence comes from the exported line or from an error tied to the folder
        // itself. Every other line, the stopped note too, goes to the details, so the details box
        // appears only when there is a per-file line or a stop to report.
        if (line[0] == "exported") {
            text = "Exported " + line[2] + " DICOM files with a DICOMDIR to " + folder;
        } else if (line[0] == "error" && line[1] == folder) {
            text = "The DICOM export failed: " + line[2];
        } else {
            details += line[1] + ": " + line[2] + "\n";
        }
    }
    if (details.empty()) {
        prompts.Tell(text);
    } else {
        prompts.TellWithDetails(text, details);
    }
}

}  // namespace

std::string ExportDicomInteractively(const CTarnCatalog& catalogue, const std::vector<int>& series,
                                     platform::Prompts& prompts, QWidget* parent,
                                     const std::string& startFolder) {
    const std::optional<std::string> folder =
        prompts.PickFolder({startFolder, "Export DICOM to (an empty folder, a disc or a stick)"});
    // A cancelled picker answers empty and starts nothing.
    if (!folder) return "";
    const bool anonymize = prompts.Ask(kDeidentifyQuestion);
    const DicomExportRequest request{FilesOfSeries(catalogue, series), *folder, anonymize};
    // Shared, so the body can write it on the job's thread and the finished callback can read it
    // after the body is done.
    auto outcome = std::make_shared<DicomExportOutcome>();
    // The finished callback holds prompts by reference, so the Prompts must still exist when the
    // job ends.
    StartFileJob({"Export DICOM", "Exporting DICOM files to " + *folder, int(request.files.size()),
                  [request, outcome](const platform::StopToken& stop,
                                     const std::function<void()>& fileDone) {
                      *outcome = ExportDicom(request, stop.Flag(), fileDone);
                  },
                  [&prompts, outcome, folder = *folder](const std::string& failure) {
                      // A failure text means the body threw; it replaces any error the export set.
                      if (!failure.empty()) outcome->error = failure;
                      TellExported(prompts, *outcome, folder);
                  }},
                 parent);
    // Returns at once, while the copying still runs.
    return *folder;
}

}  // namespace corvane
