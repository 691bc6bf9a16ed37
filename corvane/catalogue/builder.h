#pragma once

#include <functional>
#include <memory>
#include <string>

#include "corvane/catalogue/catalogue.h"
#include "platform/core/job.h"

namespace corvane {

// What opening one file answers: "locked" while the previous file's result
// is not taken over, "DICOMDIR" for an index file (DICOMDIR and the
// programs' version file, passed over without a word in a scan).
constexpr const char* kAnswerLocked = "locked";
constexpr const char* kAnswerDicomdir = "DICOMDIR";

// Appends a finished series (and its patient, when new), capturing its
// header from headerValueOf; answers an error text when the catalogue is full.
// For series that come from elsewhere than a DICOM file; posts nothing.
std::string AddSeries(CTarnCatalog& catalogue, std::shared_ptr<CTarnImageInfo> series,
                      const HeaderValues& headerValueOf);

// The question a scan asks about a file it could not read.
std::string ContinueQuestion(const std::string& path, const std::string& answer);

// The scan: reads every file of c.Files() in order (posting
// kMsgProgressStep for each file handled, kMsgCatalogueChanged for each
// change) and stops between files once stop is requested. Its job ends with
// kMsgWorkerFinished.
bool ScanThreadProc(CTarnCatalog& c, const platform::StopToken& stop);
// Reads c.Files()[c.current] and tells the user why it could not. Its job
// ends with kMsgSingleFileLoaded.
bool OpenThreadProc(CTarnCatalog& c, const platform::StopToken& stop);

// Start either as a job whose end message goes to c.notifyWindow; the
// catalogue is borrowed for the job's life.
std::unique_ptr<platform::Job> StartScanJob(CTarnCatalog& c,
                                            platform::UiCallQueue* notify = nullptr);
std::unique_ptr<platform::Job> StartOpenJob(CTarnCatalog& c,
                                            platform::UiCallQueue* notify = nullptr);

}  // namespace corvane
