#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dcmreader {

// Float Pixel Data and Double Float Pixel Data (parametric maps) become the
// catalogue's 32-bit samples through one linear mapping a file: its finite
// values onto 0 .. 65535, given back as a rescale that turns samples into
// the file's own values (to a 65536th of their range). The catalogue and
// every display path then treat them as any rescaled image; a wider
// mapping would gain nothing on an 8-bit display and would leave the
// 65536-entry grey tables for a value-by-value reckoning.
struct FloatRescale {
    double slope = 1.0;
    double intercept = 0.0;
};

// count values of width bytes (4 or 8) at data, big endian when bigEndian.
struct FloatValues {
    const unsigned char* data = nullptr;
    std::size_t count = 0;
    int width = 4;
    bool bigEndian = false;
};

// The mapping of the values' finite range onto 0 .. 65535.
FloatRescale FloatRescaleOf(const FloatValues& values);

// The values as samples by the mapping into out (count of them); values
// that are not finite (NaN, infinities) become 0.
void MapFloatValues(const FloatValues& values, const FloatRescale& rescale, std::uint32_t* out);

// Whether length bytes hold frames x pixelsPerFrame values of width bytes:
// an error text, or empty.
std::string CheckFloatLength(std::size_t length, int width, std::size_t pixelsPerFrame, int frames);

// A number as text that reads back as the same double.
std::string ExactText(double value);

}  // namespace dcmreader
