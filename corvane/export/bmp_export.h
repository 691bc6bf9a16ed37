#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// Writes an image as an 8-bit grey BMP file, its first row at the top of the
// picture. False when the file cannot be fully written.
bool SaveGreyBmp(int rows, int columns, const std::string& path, const std::uint32_t* samples);

// "name" with ".bmp" appended unless it already ends so (in any letter case).
std::string WithBmpExtension(const std::string& path);

}  // namespace corvane
