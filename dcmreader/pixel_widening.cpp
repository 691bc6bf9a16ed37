/*
 * Turns stored DICOM pixel bytes into one 32-bit value per pixel. CheckPixelLayout rejects
 * unsupported sample widths, unsupported sample counts and short buffers before either widening
 * routine reads anything, so both may index the source freely up to BytesNeeded. WidenPixels
 * yields grey values (masked, sign-extended or luminance), and WidenColour yields packed 8-bit
 * RGB. UnpackBits handles one-bit samples without any layout check. Each caller must size out for
 * frames times rows times columns values.
 */
#include "dcmreader/pixel_widening.h"

#include <algorithm>
#include <cstring>

namespace dcmreader {
namespace {

// Reads in host byte order from any alignment.
template <typename T>
T Load(const unsigned char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// The shift drops the bits below the stored ones and the mask keeps the stored bits; e.g. 16
// allocated, 12 stored and High Bit 15 give shift 4 and mask 0xFFF.
template <typename T>
void WidenUnsigned(const unsigned char* data, std::size_t count, int shift, std::uint32_t mask,
                   std::uint32_t* out) {
    // Loads through memcpy: the source need not be aligned, and compilers
    // still turn the loop into vector code.
    if (shift == 0) {
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = std::uint32_t(Load<T>(data + i * sizeof(T))) & mask;
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = (std::uint32_t(Load<T>(data + i * sizeof(T))) >> shift) & mask;
        }
    }
}

template <typename T>
void WidenSigned(const unsigned char* data, std::size_t count, int shift, int bitsStored,
                 std::uint32_t* out) {
    // up moves the sign bit of the stored value to bit 31.
    const int up = 32 - bitsStored;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t raw = std::uint32_t(Load<T>(data + i * sizeof(T))) >> shift;
        // Shifting left by up drops any bits above the stored ones, and the arithmetic right shift
        // of the signed value copies the sign back down; e.g. 12 stored bits holding 0xFFF: 0xFFF
        // << 20 is 0xFFF00000, and shifting it back gives 0xFFFFFFFF, that is -1.
        out[i] = static_cast<std::uint32_t>(static_cast<std::int32_t>(raw << up) >> up);
    }
}

// index counts samples, not bytes; any width other than 1 or 2 is read as 4 bytes.
std::uint32_t SampleAt(const unsigned char* data, std::size_t index, int bytesPerSample, int shift,
                       std::uint32_t mask) {
    const unsigned char* p = data + index * bytesPerSample;
    std::uint32_t raw = bytesPerSample == 1   ? *p
                        : bytesPerSample == 2 ? Load<std::uint16_t>(p)
                                              : Load<std::uint32_t>(p);
    return (raw >> shift) & mask;
}

std::uint32_t Luminance(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    // Integer weights in thousandths, with +500 rounding to nearest; e.g. white 255,255,255 gives
    // (255000 + 500) / 1000 = 255. The 64-bit sums cannot overflow for 32-bit samples.
    return static_cast<std::uint32_t>((299ull * r + 587ull * g + 114ull * b + 500) / 1000);
}

std::uint32_t Channel(double v) {
    // Clamps to 0..255 and rounds half up, since the YBR equations can leave the range.
    return v <= 0.0 ? 0u : v >= 255.0 ? 255u : std::uint32_t(v + 0.5);
}

// YBR_FULL (PS3.3 C.7.6.3.1.2) to RGB, all at eight bits.
std::uint32_t RgbOfYbr(std::uint32_t y, std::uint32_t cb, std::uint32_t cr) {
    // Both chroma samples are centred on 128.
    const double b = double(cb) - 128.0, r = double(cr) - 128.0;
    return Channel(y + 1.402 * r) << 16 | Channel(y - 0.344136 * b - 0.714136 * r) << 8 |
           Channel(y + 1.772 * b);
}

}  // namespace

std::size_t PixelLayout::BytesNeeded() const {
    const std::size_t bytesPerSample = std::size_t(bitsAllocated) / 8;
    // YBR_FULL_422 stores four samples for every two pixels, so two per pixel whatever
    // samplesPerPixel says; e.g. 512 x 512, one frame, 16 bits: 524288 bytes for monochrome,
    // 1572864 for RGB.
    const std::size_t samples =
        photometric == Photometric::YbrFull422 ? 2 : std::size_t(samplesPerPixel);
    return PixelsPerFrame() * samples * bytesPerSample * std::size_t(frames);
}

// Errors are returned as text, not thrown; an empty string means the layout passed all three
// checks.
std::string CheckPixelLayout(std::size_t length, const PixelLayout& layout) {
    const int bits = layout.bitsAllocated;
    if (bits != 8 && bits != 16 && bits != 32) {
        return "Unsupported pixel format (" + std::to_string(bits) + " bits allocated)";
    }
    if (layout.samplesPerPixel != 1 && layout.samplesPerPixel != 3) {
        return "Unsupported pixel format (" + std::to_string(layout.samplesPerPixel) +
               " samples per pixel)";
    }
    if (length < layout.BytesNeeded()) {
        return "The pixel data is incomplete (the file may be truncated)";
    }
    return std::string();
}

std::string WidenPixels(const unsigned char* data, std::size_t length, const PixelLayout& layout,
                        std::uint32_t* out) {
    if (std::string error = CheckPixelLayout(length, layout); !error.empty()) return error;
    const int bits = layout.bitsAllocated;
    int stored = layout.bitsStored;
    // An out-of-range Bits Stored falls back to the whole allocated width, and a High Bit that
    // would put the stored bits outside the sample falls back to no shift, so odd headers still
    // give a picture.
    if (stored <= 0 || stored > bits) stored = bits;
    int shift = layout.highBit + 1 - stored;
    if (shift < 0 || shift + stored > bits) shift = 0;
    // 1u << 32 would be undefined, hence the special case for 32 stored bits.
    const std::uint32_t mask = stored >= 32 ? 0xFFFFFFFFu : (1u << stored) - 1u;
    const std::size_t pixels = layout.PixelsPerFrame();
    const std::size_t total = pixels * std::size_t(layout.frames);

    // Single-sample frames lie back to back, so all frames are widened in one pass.
    if (layout.samplesPerPixel == 1) {
        if (!layout.isSigned) {
            if (bits == 8) WidenUnsigned<std::uint8_t>(data, total, shift, mask, out);
            if (bits == 16) WidenUnsigned<std::uint16_t>(data, total, shift, mask, out);
            if (bits == 32) WidenUnsigned<std::uint32_t>(data, total, shift, mask, out);
            return std::string();
        }
        if (bits == 8) WidenSigned<std::uint8_t>(data, total, shift, stored, out);
        if (bits == 16) WidenSigned<std::uint16_t>(data, total, shift, stored, out);
        if (bits == 32) WidenSigned<std::uint32_t>(data, total, shift, stored, out);
        return std::string();
    }

    const int bytesPerSample = bits / 8;
    for (int frame = 0; frame < layout.frames; ++frame) {
        std::uint32_t* target = out + std::size_t(frame) * pixels;
        if (layout.photometric == Photometric::YbrFull422) {
            // Two pixels share one pair of chroma samples: Y0 Y1 Cb Cr.
            const unsigned char* source = data + std::size_t(frame) * pixels * 2 * bytesPerSample;
            for (std::size_t i = 0; i < pixels; ++i) {
                // Pixel i takes its Y at (i / 2) * 4 + i % 2; pixels 0, 1, 2, 3 read sample
                // indexes 0, 1, 4, 5.
                const std::size_t index = (i / 2) * 4 + (i % 2);
                target[i] = SampleAt(source, index, bytesPerSample, shift, mask);
            }
            continue;
        }
        const unsigned char* source = data + std::size_t(frame) * pixels * 3 * bytesPerSample;
        // Planar configuration 1 stores all first samples of a frame, then all second, then all
        // third; any other value is read as interleaved.
        const bool planar = layout.planarConfiguration == 1;
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::size_t r = planar ? i : i * 3;
            const std::size_t g = planar ? pixels + i : i * 3 + 1;
            const std::size_t b = planar ? 2 * pixels + i : i * 3 + 2;
            const std::uint32_t first = SampleAt(source, r, bytesPerSample, shift, mask);
            // For YBR_FULL the first sample already is luminance; every other three-sample
            // photometric, Monochrome included, is weighed as RGB.
            if (layout.photometric == Photometric::YbrFull) {
                target[i] = first;
            } else {
                target[i] = Luminance(first, SampleAt(source, g, bytesPerSample, shift, mask),
                                      SampleAt(source, b, bytesPerSample, shift, mask));
            }
        }
    }
    return std::string();
}

std::string WidenColour(const unsigned char* data, std::size_t length, const PixelLayout& layout,
                        std::uint32_t* out) {
    if (std::string error = CheckPixelLayout(length, layout); !error.empty()) return error;
    if (layout.samplesPerPixel != 3) return "The image has no colour";
    const int bits = layout.bitsAllocated;
    int stored = layout.bitsStored;
    if (stored <= 0 || stored > bits) stored = bits;
    int shift = layout.highBit + 1 - stored;
    if (shift < 0 || shift + stored > bits) shift = 0;
    // The top eight of the stored bits.
    const int down = shift + std::max(stored - 8, 0);
    const std::uint32_t mask = stored >= 8 ? 0xFFu : (1u << stored) - 1u;
    // Fewer than eight stored bits are scaled up instead; 6 stored bits give mask 0x3F and up 2,
    // so full scale 63 becomes 252.
    const int up = stored >= 8 ? 0 : 8 - stored;
    const int bytesPerSample = bits / 8;
    const std::size_t pixels = layout.PixelsPerFrame();
    const auto at = [&](const unsigned char* source, std::size_t index) {
        return SampleAt(source, index, bytesPerSample, down, mask) << up;
    };
    // Monochrome with three samples also goes through RgbOfYbr.
    const bool ybr = layout.photometric != Photometric::Rgb;
    for (int frame = 0; frame < layout.frames; ++frame) {
        std::uint32_t* target = out + std::size_t(frame) * pixels;
        if (layout.photometric == Photometric::YbrFull422) {
            const unsigned char* source = data + std::size_t(frame) * pixels * 2 * bytesPerSample;
            for (std::size_t i = 0; i < pixels; ++i) {
                // Both pixels of a pair share Cb at pair + 2 and Cr at pair + 3.
                const std::size_t pair = (i / 2) * 4;
                target[i] =
                    RgbOfYbr(at(source, pair + i % 2), at(source, pair + 2), at(source, pair + 3));
            }
            continue;
        }
        const unsigned char* source = data + std::size_t(frame) * pixels * 3 * bytesPerSample;
        const bool planar = layout.planarConfiguration == 1;
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint32_t a = at(source, planar ? i : i * 3);
            const std::uint32_t b = at(source, planar ? pixels + i : i * 3 + 1);
            const std::uint32_t c = at(source, planar ? 2 * pixels + i : i * 3 + 2);
            target[i] = ybr ? RgbOfYbr(a, b, c) : a << 16 | b << 8 | c;
        }
    }
    return std::string();
}

std::string UnpackBits(const unsigned char* data, std::size_t length, std::size_t firstBit,
                       std::size_t count, std::uint32_t* out) {
    // The check needs firstBit + count bits within the length bytes; a frame may start mid-byte.
    if (length * 8 < firstBit + count)
        return "The pixel data is incomplete (the file may be truncated)";
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t bit = firstBit + i;
        // e.g. bit 10 is bit 2 of byte 1.
        out[i] = (data[bit / 8] >> (bit % 8)) & 1u;
    }
    return std::string();
}

}  // namespace dcmreader
