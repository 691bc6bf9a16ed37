#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvane {

class CTarnImageInfo;

// Pixel Padding Value and, when given, Pixel Padding Range Limit: stored
// values that are not part of the picture.
struct PixelPadding {
    std::int32_t low = 0;
    std::int32_t high = 0;
    bool Holds(std::int32_t value) const { return value >= low && value <= high; }
};

// Signed samples arrive from the reader as 32-bit two's complement, and
// padding may be any stored value. Every image of such a series gets one
// order-preserving shift, so that a stored value gives the same catalogue
// value in every slice: the series' lowest value becomes 0, or 1 once a file
// of the series marks padding, which becomes 0. When an image goes lower
// than the series did, the images already stored are shifted with it. A
// series without negative values or padding keeps its values. Unsigned
// samples take the same path when they are no wider than 16 bits, so that
// they too fit in a 32-bit signed value.
void MapFrameSamples(CTarnImageInfo& series, std::uint32_t* frame, std::size_t count,
                     const std::optional<PixelPadding>& padding);

}  // namespace corvane
