#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace corvane {

// The 8-bit grey display picture of one image: a bottom-up device-independent
// bitmap whose stored row r holds image row r (so the picture it describes
// is the image upside down), rows padded to four bytes, a grey palette.
struct GreyBitmap {
    // The 40-byte header fields.
    std::uint32_t headerSize = 40;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 1;
    std::uint16_t bitsPerPixel = 8;
    std::uint32_t compression = 0;
    std::uint32_t imageSize = 0;  // rows x columns, as the header states it
    std::int32_t xResolution = 0;
    std::int32_t yResolution = 0;
    std::uint32_t coloursUsed = 256;
    std::uint32_t coloursImportant = 0;
    std::array<std::uint32_t, 256> palette{};  // entry i: blue i, green i, red i, 0

    int stride = 0;                    // bytes per stored row
    std::vector<std::uint8_t> pixels;  // height x stride

    const std::uint8_t* Row(int r) const { return pixels.data() + std::size_t(r) * stride; }
    // The 1064 bytes of header and palette, as a bitmap file carries them.
    std::vector<std::uint8_t> InfoBytes() const;
};

// Maps the image's largest sample to 255 and the rest linearly below it,
// truncated: g = trunc(255.0 x (v / m)) with m in single precision, the
// division and multiplication in double precision. An all-zero image is black.
GreyBitmap MakeGreyBitmap(const std::uint32_t* samples, int rows, int columns);

// Number of bitmaps made so far, for checking how often a view converts.
std::uint64_t GreyBitmapsMade();

// Source pixels per screen pixel that fit source into box, keeping its shape.
double FitScale(double sourceWidth, double sourceHeight, double boxWidth, double boxHeight);

}  // namespace corvane
