/*
 * Reads 4- or 8-byte floating-point pixel values, byte-swapping them when they are big endian, and
 * turns them into 16-bit-range integer samples. FloatRescaleOf finds the finite range, and
 * MapFloatValues must then be given the same values and that rescale. CheckFloatLength confirms
 * the buffer holds every frame before any value is read. ExactText prints the rescale as text that
 * keeps the double intact.
 */
#include "dcmreader/float_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace dcmreader {
namespace {

constexpr double kLevels = 65535.0;

// Any width other than 4 is read as 8. Copying into a local buffer allows unaligned data and byte
// swapping.
double ValueAt(const FloatValues& values, std::size_t i) {
    unsigned char bytes[8];
    const std::size_t width = std::size_t(values.width);
    std::memcpy(bytes, values.data + i * width, width);
    if (values.bigEndian) std::reverse(bytes, bytes + width);
    if (width == 4) {
        float value;
        std::memcpy(&value, bytes, 4);
        return value;
    }
    double value;
    std::memcpy(&value, bytes, 8);
    return value;
}

}  // namespace

FloatRescale FloatRescaleOf(const FloatValues& values) {
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (std::size_t i = 0; i < values.count; ++i) {
        const double v = ValueAt(values, i);
        if (!std::isfinite(v)) continue;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // With no finite value, low stays at infinity above high, so both become 0. The zero slope
    // then falls back to 1.0.
    if (!(low <= high)) low = high = 0.0;  // nothing finite
    // A range too wide for a double's steps is taken as it comes out.
    const double slope = (high - low) / kLevels;
    // Example: values 0 to 131070 give slope 2 and intercept 0. A single repeated value gives
    // slope 0, which becomes 1.0.
    return FloatRescale{std::isfinite(slope) && slope > 0.0 ? slope : 1.0, low};
}

void MapFloatValues(const FloatValues& values, const FloatRescale& rescale, std::uint32_t* out) {
    for (std::size_t i = 0; i < values.count; ++i) {
        const double v = ValueAt(values, i);
        const double level = std::isfinite(v) ? (v - rescale.intercept) / rescale.slope : 0.0;
        // Adding 0.5 rounds to the nearest level. With slope 2, the value 5 gives level 2.5, which
        // rounds to 3.
        out[i] = std::isfinite(level) ? std::uint32_t(std::clamp(level + 0.5, 0.0, kLevels)) : 0u;
    }
}

std::string CheckFloatLength(std::size_t length, int width, std::size_t pixelsPerFrame,
                             int frames) {
    if (width != 4 && width != 8) return "The float pixel data of the file cannot be read";
    if (frames <= 0 || pixelsPerFrame == 0) return "The image size in the file is not valid";
    // Dividing rather than multiplying keeps frames × pixels × width from overflowing.
    if (length / std::size_t(width) / pixelsPerFrame < std::size_t(frames))
        return "The pixel data is incomplete";
    return std::string();
}

std::string ExactText(double value) {
    char text[32];
    // Seventeen significant digits read back as the same double.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

}  // namespace dcmreader
