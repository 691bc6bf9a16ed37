#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// Writes an image as an 8-bit grey BMP file, its first row at the top of the
// picture. False when the file cannot be fully written.
bool SaveGreyBmp(int rows, int columns, const std::string& path, const std::uint32_t* samples);

// Writes grey levels as they are (one byte a pixel, rows x columns, first
// row on top) as an 8-bit grey BMP file.
bool SaveGreyLevelsBmp(int rows, int columns, const std::string& path, const std::uint8_t* levels);

// Writes colours (0x00RRGGBB a pixel, first row on top) as a 24-bit BMP file.
bool SaveColourBmp(int rows, int columns, const std::string& path, const std::uint32_t* rgb);

// "name" with ".bmp" appended unless it already ends so (in any letter case).
std::string WithBmpExtension(const std::string& path);
// "name.bmp" without its ".bmp" (in any letter case); other names as they are.
std::string WithoutBmpExtension(const std::string& path);

constexpr const char* kBmpFilter = "BMP pictures (*.bmp)";

}  // namespace corvane
