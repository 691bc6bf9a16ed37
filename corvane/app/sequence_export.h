#pragma once

#include <memory>
#include <string>

#include "corvane/catalogue/catalogue.h"
#include "corvane/catalogue/series_display.h"
#include "platform/core/job.h"

namespace corvane {

// Hand-over record of the whole-sequence export.
struct ExportRequest {
    SharedSeries series;
    std::string basePath;
    DisplayChoice display;  // the images are written as the preview shows them
    platform::WindowHandle notifyWindow = platform::kNoWindow;
    platform::Prompts* prompts = nullptr;  // borrowed for the export's duration
};

// The file of image i: basePath, without a ".bmp" it may end with, + "_i.bmp".
std::string SequenceFileName(const std::string& basePath, int image);

// Writes image i of the series, as the display shows it, as
// SequenceFileName(basePath, i), posting kMsgProgressStep after each image; stops before the next
// image once stop is requested. Tells the user once at the end how many images could not be
// written.
bool ExportSeriesThread(const ExportRequest& request, const platform::StopToken& stop);

// Starts the export as a job that ends with kMsgWorkerFinished to the request's window.
std::unique_ptr<platform::Job> StartExportJob(const ExportRequest& request,
                                              platform::UiCallQueue* notify = nullptr);

}  // namespace corvane
