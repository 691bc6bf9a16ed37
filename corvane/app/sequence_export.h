#pragma once

#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/series_display.h"

namespace corvane {

// Hand-over record of the whole-sequence export.
struct ExportRequest {
    int seriesIndex = 0;
    std::string basePath;
    CTarnCatalog* catalogue = nullptr;  // borrowed for the export's duration
    DisplayChoice display;              // the images are written as the preview shows them
};

// Writes image i of the series, as the display shows it, as basePath +
// "_i.bmp", posting 1124 after each
// image and 1134 at the end; stops before the next image on a cancel. Tells
// the user once at the end how many images could not be written.
unsigned ExportSeriesThread(void* request);

}  // namespace corvane
