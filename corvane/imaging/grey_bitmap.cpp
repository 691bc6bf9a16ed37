/*
 * Builds the 8-bit grey display bitmap of an image and the header bytes that go with it.
 * MakeGreyBitmap takes the largest sample with the fastest grey-level path, then has that same
 * path write each row's levels into a zeroed buffer whose rows are padded to four bytes. InfoBytes
 * lays out the header fields and the palette in the 40 + 1024 byte form a bitmap file carries. A
 * process-wide atomic counter records each conversion.
 */
#include "corvane/imaging/grey_bitmap.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "corvane/imaging/grey_levels.h"

namespace corvane {
namespace {

// Counted on every call, even when the result stays empty or black; atomic so conversions on
// several threads can bump it.
std::atomic<std::uint64_t> g_bitmapsMade{0};

// Least significant byte first, the byte order of the bitmap header fields.
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

}  // namespace

std::vector<std::uint8_t> GreyBitmap::InfoBytes() const {
    std::vector<std::uint8_t> bytes(40 + 1024);
    std::uint8_t* p = bytes.data();
    Put32(p, headerSize);
    Put32(p + 4, std::uint32_t(width));
    Put32(p + 8, std::uint32_t(height));
    Put16(p + 12, planes);
    Put16(p + 14, bitsPerPixel);
    Put32(p + 16, compression);
    Put32(p + 20, imageSize);
    Put32(p + 24, std::uint32_t(xResolution));
    Put32(p + 28, std::uint32_t(yResolution));
    Put32(p + 32, coloursUsed);
    Put32(p + 36, coloursImportant);
    // The palette starts right after the 40 header bytes, four bytes per entry.
    for (int i = 0; i < 256; ++i) Put32(p + 40 + 4 * i, palette[i]);
    return bytes;
}

GreyBitmap MakeGreyBitmap(const std::uint32_t* samples, int rows, int columns) {
    ++g_bitmapsMade;
    GreyBitmap bitmap;
    // Negative sizes become 0, so the unsigned casts below cannot wrap and the header describes an
    // empty image.
    rows = std::max(rows, 0);
    columns = std::max(columns, 0);
    bitmap.width = columns;
    bitmap.height = rows;
    bitmap.imageSize = std::uint32_t(rows) * std::uint32_t(columns);
    // Blue, green and red are all i (128 gives 0x808080), so pixel byte i shows grey i.
    for (std::uint32_t i = 0; i < 256; ++i) bitmap.palette[i] = i | i << 8 | i << 16;
    // Rounded up to a multiple of four: 5 columns give a stride of 8.
    bitmap.stride = (columns + 3) / 4 * 4;
    bitmap.pixels.assign(std::size_t(rows) * std::size_t(bitmap.stride), 0);
    if (!samples || rows == 0 || columns == 0) return bitmap;

    const std::size_t count = std::size_t(rows) * std::size_t(columns);
    const GreyLevelPath path = FastestGreyLevelPath();
    const std::uint32_t maximum = MaximumSample(path, samples, count);
    // An all-zero image stays black, and GreyLevels is never handed m = 0.
    if (maximum == 0) return bitmap;

    const double m = double(float(maximum));
    // Without padding the stored rows are contiguous, so one call converts the whole image;
    // otherwise each row goes to its padded offset.
    if (bitmap.stride == columns) {
        GreyLevels(path, samples, count, m, bitmap.pixels.data());
        return bitmap;
    }
    for (int r = 0; r < rows; ++r) {
        GreyLevels(path, samples + std::size_t(r) * std::size_t(columns), std::size_t(columns), m,
                   bitmap.pixels.data() + std::size_t(r) * std::size_t(bitmap.stride));
    }
    return bitmap;
}

std::uint64_t GreyBitmapsMade() {
    return g_bitmapsMade.load();
}

double FitScale(double sourceWidth, double sourceHeight, double boxWidth, double boxHeight) {
    // The larger ratio makes both sides fit: 1024 x 512 into 512 x 512 gives max(2, 1) = 2.
    return std::max(sourceWidth / boxWidth, sourceHeight / boxHeight);
}

}  // namespace corvane
