#pragma once

#include <memory>
#include <string>

#include "corvane/catalogue/catalogue.h"
#include "corvane/catalogue/series_display.h"
#include "platform/core/job.h"

namespace corvane {

// Hand-over record of the whole-sequence export.
struct ExportRequest {
    int seriesIndex = 0;
    std::string basePath;
    CTarnCatalog* catalogue = nullptr;  // borrowed for the export's duration
    DisplayChoice display;              // the images are written as the preview shows them
};

// Writes image i of the series, as the display shows it, as basePath +
// "_i.bmp", posting 1124 after each image; stops before the next image once
// stop is requested. Tells the user once at the end how many images could
// not be written.
bool ExportSeriesThread(const ExportRequest& request, const platform::StopToken& stop);

// Starts the export as a job that ends with 1134 to the catalogue's window;
// the catalogue is borrowed for the job's life.
std::unique_ptr<platform::Job> StartExportJob(const ExportRequest& request,
                                              platform::UiCallQueue* notify = nullptr);

}  // namespace corvane
