#pragma once

#include <string>

#include "catalogue/catalogue.h"

namespace corvane {

// Hand-over record of the whole-sequence export.
struct ExportRequest {
    int seriesIndex = 0;
    std::string basePath;
    CTarnCatalog* catalogue = nullptr;  // borrowed for the export's duration
};

// Writes image i of the series as basePath + "_i.bmp", posting 1124 after each
// image and 1134 at the end; stops before the next image on a cancel. Tells
// the user once at the end how many images could not be written.
unsigned ExportSeriesThread(void* request);

}  // namespace corvane
