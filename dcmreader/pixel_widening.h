#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dcmreader {

enum class Photometric { Monochrome, Rgb, YbrFull, YbrFull422 };

// How stored samples are laid out, as the image pixel module describes them.
struct PixelLayout {
    int rows = 0;
    int columns = 0;
    int frames = 1;
    int samplesPerPixel = 1;
    int bitsAllocated = 16;
    int bitsStored = 16;
    int highBit = 15;
    bool isSigned = false;
    int planarConfiguration = 0;
    Photometric photometric = Photometric::Monochrome;

    std::size_t PixelsPerFrame() const { return std::size_t(rows) * std::size_t(columns); }
    std::size_t BytesNeeded() const;
};

// Whether samples of this layout can be widened from length stored bytes:
// an error text, or empty.
std::string CheckPixelLayout(std::size_t length, const PixelLayout& layout);

// Turns stored little-endian samples into one 32-bit value per pixel, frame
// after frame, the stored bits taken from below High Bit. Unsigned samples
// keep their values; signed samples keep theirs as 32-bit two's complement
// (the catalogue gives each series one offset); colour becomes luminance
// (Y of YBR, Rec. 601 weights of RGB). Answers an error text, or empty on
// success; out holds frames x rows x columns.
std::string WidenPixels(const unsigned char* data, std::size_t length, const PixelLayout& layout,
                        std::uint32_t* out);

// The colour of each pixel of a three-sample layout as 0x00RRGGBB, eight
// bits a channel (wider samples keep their top eight stored bits); YBR_FULL
// is turned into RGB by the standard's equations. Answers an error text, or
// empty on success; out holds frames x rows x columns.
std::string WidenColour(const unsigned char* data, std::size_t length, const PixelLayout& layout,
                        std::uint32_t* out);

// One-bit samples, least significant bit first, count of them from bit
// firstBit on (frames need not start on a byte): each becomes 0 or 1.
std::string UnpackBits(const unsigned char* data, std::size_t length, std::size_t firstBit,
                       std::size_t count, std::uint32_t* out);

}  // namespace dcmreader
