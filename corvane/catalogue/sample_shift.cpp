/*
 * Maps one frame's raw samples into the series' shared range. Lowest finds the frame's lowest
 * non-padding value, MapFrameSamples folds it into the series' running minimum, grows sampleShift
 * when needed by re-shifting the images already stored, then shifts the frame and turns its
 * padding into 0.
 */
#include "corvane/catalogue/sample_shift.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "corvane/catalogue/catalogue.h"

namespace corvane {

namespace {

// The lowest value that is not padding; INT64_MAX when every pixel is padding.
std::int64_t Lowest(const std::uint32_t* frame, std::size_t count,
                    const std::optional<PixelPadding>& padding) {
    // Reading each sample as int32 takes it as two's complement, so 0xFFFFFFFF counts as -1.
    std::int32_t lowest = INT32_MAX;
    bool any = false;
    if (!padding) {
        for (std::size_t i = 0; i < count; ++i) lowest = std::min(lowest, std::int32_t(frame[i]));
        any = count > 0;
    } else {
        const std::int32_t low = padding->low, high = padding->high;
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t v = std::int32_t(frame[i]);
            const bool data = v < low || v > high;
            lowest = data ? std::min(lowest, v) : lowest;
            any |= data;
        }
    }
    // INT64_MAX for no data leaves the caller's std::min over the series minimum unchanged.
    return any ? lowest : INT64_MAX;
}

}  // namespace

void MapFrameSamples(CTarnImageInfo& series, std::uint32_t* frame, std::size_t count,
                     const std::optional<PixelPadding>& padding) {
    const std::int64_t lowest = Lowest(frame, count, padding);
    // Once the series marks padding, 0 means padding and data start at 1.
    const bool zeroWasPadding = series.zeroIsPadding;
    if (padding) series.zeroIsPadding = true;
    series.lowestSample = std::min(series.lowestSample, lowest);
    const std::int64_t floor = series.zeroIsPadding ? 1 : 0;
    // Example: lowest -1024 with padding gives floor 1 and needed 1 - (-1024) = 1025, so -1024
    // maps to 1. A series with no data yet needs no shift.
    const std::int64_t needed = series.lowestSample == INT64_MAX
                                    ? 0
                                    : std::max<std::int64_t>(floor - series.lowestSample, 0);
    if (needed > series.sampleShift) {
        // Images already stored move with the series; their padding stays.
        const std::uint32_t delta = std::uint32_t(needed - series.sampleShift);
        const std::size_t pixels = std::size_t(series.rows) * std::size_t(series.columns);
        for (int image = 0; image < series.count; ++image) {
            std::uint32_t* stored = series.pixels[std::size_t(image)].get();
            for (std::size_t i = 0; stored && i < pixels; ++i) {
                // Zeros that already meant padding stay 0. When this frame is the first to mark
                // padding, zeroWasPadding is false, so stored zeros count as data and move with
                // the rest.
                if (!(zeroWasPadding && stored[i] == 0)) stored[i] += delta;
            }
        }
        series.sampleShift = needed;
    }
    // Shifted values lie in 0 .. 2^32 - 1, so 32-bit wrapping arithmetic is exact.
    const std::uint32_t shift = std::uint32_t(series.sampleShift);
    if (!padding) {
        for (std::size_t i = 0; i < count; ++i) frame[i] += shift;
        return;
    }
    const std::int32_t low = padding->low, high = padding->high;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t v = std::int32_t(frame[i]);
        // Padding becomes 0 and data take the shift.
        frame[i] = (v < low || v > high) ? frame[i] + shift : 0u;
    }
}

}  // namespace corvane
