#include "export/bmp_export.h"

#include <cctype>
#include <fstream>
#include <vector>

#include "imaging/grey_bitmap.h"

namespace corvane {
namespace {

void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

}  // namespace

bool SaveGreyBmp(int rows, int columns, const std::string& path, const std::uint32_t* samples) {
    if (!samples) return false;
    const GreyBitmap bitmap = MakeGreyBitmap(samples, rows, columns);
    const std::vector<std::uint8_t> info = bitmap.InfoBytes();
    const std::uint32_t pixelBytes = std::uint32_t(bitmap.pixels.size());
    std::uint8_t fileHeader[14] = {'B', 'M'};
    Put32(fileHeader + 2, 14 + std::uint32_t(info.size()) + pixelBytes);
    Put32(fileHeader + 10, 14 + std::uint32_t(info.size()));

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(fileHeader), sizeof fileHeader);
    file.write(reinterpret_cast<const char*>(info.data()), std::streamsize(info.size()));
    // A bottom-up file: its first stored row is the picture's bottom, the
    // image's last row, so the image's first row shows at the top.
    for (int r = bitmap.height - 1; r >= 0; --r) {
        file.write(reinterpret_cast<const char*>(bitmap.Row(r)), bitmap.stride);
    }
    file.flush();
    return bool(file);
}

std::string WithBmpExtension(const std::string& path) {
    std::string tail = path.size() >= 4 ? path.substr(path.size() - 4) : std::string();
    for (char& ch : tail) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return tail == ".bmp" ? path : path + ".bmp";
}

}  // namespace corvane
