#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "catalogue/catalogue.h"

namespace corvane {

// Writes an image as an 8-bit grey BMP file, its first row at the top of the
// picture. False when the file cannot be fully written.
bool SaveGreyBmp(int rows, int columns, const std::string& path, const std::uint32_t* samples);

// "name" with ".bmp" appended unless it already ends so (in any letter case).
std::string WithBmpExtension(const std::string& path);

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
