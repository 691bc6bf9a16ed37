/*
 * Writes BMP files. Each public saver checks its input, gets a 40-byte info header and a row
 * source, and hands them to WriteBottomUp, which puts the 14-byte file header in front and stores
 * the rows from last to first. Grey images take their info bytes, stride and rows from a bitmap
 * built by MakeGreyBitmap. Colour images are packed row by row into one reused buffer of 24-bit
 * pixels. The extension helpers add or strip a trailing ".bmp" without regard to letter case.
 */
#include "corvane/export/bmp_export.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <vector>

#include "corvane/imaging/grey_bitmap.h"

namespace corvane {
namespace {

void Put32(std::uint8_t* p, std::uint32_t v) {
    // Least significant byte first, as BMP stores its numbers.
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// A bottom-up file: its first stored row is the picture's bottom, the
// image's last row, so the image's first row shows at the top.
bool WriteBottomUp(const std::string& path, const std::vector<std::uint8_t>& info, int rows,
                   int stride, const std::function<const std::uint8_t*(int)>& row) {
    // Three rows with a 12-byte stride give 36 pixel bytes.
    const std::uint32_t pixelBytes = std::uint32_t(rows) * std::uint32_t(stride);
    std::uint8_t fileHeader[14] = {'B', 'M'};
    // The file size is both headers plus the pixels; the pixel data starts right after the
    // headers.
    Put32(fileHeader + 2, 14 + std::uint32_t(info.size()) + pixelBytes);
    Put32(fileHeader + 10, 14 + std::uint32_t(info.size()));
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // An unopenable path fails before anything is written; trunc replaces an existing file.
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(fileHeader), sizeof fileHeader);
    file.write(reinterpret_cast<const char*>(info.data()), std::streamsize(info.size()));
    for (int r = rows - 1; r >= 0; --r) file.write(reinterpret_cast<const char*>(row(r)), stride);
    file.flush();
    // The stream's state after flush reports any write that failed.
    return bool(file);
}

bool SaveBitmap(const GreyBitmap& bitmap, const std::string& path) {
    return WriteBottomUp(path, bitmap.InfoBytes(), bitmap.height, bitmap.stride,
                         [&](int r) { return bitmap.Row(r); });
}

}  // namespace

bool SaveGreyBmp(int rows, int columns, const std::string& path, const std::uint32_t* samples) {
    // Only a null pointer is refused here.
    if (!samples) return false;
    return SaveBitmap(MakeGreyBitmap(samples, rows, columns), path);
}

bool SaveGreyLevelsBmp(int rows, int columns, const std::string& path, const std::uint8_t* levels) {
    if (!levels || rows <= 0 || columns <= 0) return false;
    // No samples are passed in; the levels are copied straight into the bitmap's rows.
    GreyBitmap bitmap = MakeGreyBitmap(nullptr, rows, columns);
    for (int r = 0; r < rows; ++r) {
        // Source rows lie columns bytes apart, bitmap rows stride bytes apart, so each row is
        // copied on its own.
        std::copy(levels + std::size_t(r) * std::size_t(columns),
                  levels + std::size_t(r + 1) * std::size_t(columns),
                  bitmap.pixels.begin() + std::ptrdiff_t(r) * bitmap.stride);
    }
    return SaveBitmap(bitmap, path);
}

bool SaveColourBmp(int rows, int columns, const std::string& path, const std::uint32_t* rgb) {
    if (!rgb || rows <= 0 || columns <= 0) return false;
    // 10 columns take 30 bytes, which are rounded up to a 32-byte stride.
    const int stride = (columns * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> info(40, 0);
    Put32(info.data(), 40);
    Put32(info.data() + 4, std::uint32_t(columns));
    Put32(info.data() + 8, std::uint32_t(rows));
    info[12] = 1;   // planes
    info[14] = 24;  // bits per pixel
    Put32(info.data() + 20, std::uint32_t(stride) * std::uint32_t(rows));
    std::vector<std::uint8_t> line(std::size_t(stride), 0);
    // The buffer is rewritten for each row, and WriteBottomUp writes a row before asking for the
    // next one; the padding bytes stay zero from construction.
    return WriteBottomUp(path, info, rows, stride, [&](int r) {
        const std::uint32_t* source = rgb + std::size_t(r) * std::size_t(columns);
        for (int c = 0; c < columns; ++c) {
            line[std::size_t(c) * 3] = std::uint8_t(source[c]);            // blue
            line[std::size_t(c) * 3 + 1] = std::uint8_t(source[c] >> 8);   // green
            line[std::size_t(c) * 3 + 2] = std::uint8_t(source[c] >> 16);  // red
        }
        return line.data();
    });
}

namespace {

bool EndsWithBmp(const std::string& path) {
    // Names shorter than four characters never match, while ".bmp" on its own does.
    std::string tail = path.size() >= 4 ? path.substr(path.size() - 4) : std::string();
    for (char& ch : tail) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return tail == ".bmp";
}

}  // namespace

std::string WithBmpExtension(const std::string& path) {
    return EndsWithBmp(path) ? path : path + ".bmp";
}

std::string WithoutBmpExtension(const std::string& path) {
    // "scan.BMP" gives "scan".
    return EndsWithBmp(path) ? path.substr(0, path.size() - 4) : path;
}

}  // namespace corvane
