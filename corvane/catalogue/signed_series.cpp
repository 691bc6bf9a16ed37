/*
 * Maps each incoming frame of signed 32-bit samples into unsigned storage by adding one shift
 * shared by the whole series. The series keeps the lowest sample seen, whether it holds padding,
 * and the shift in use. When a frame needs a larger shift, every stored image is raised by the
 * difference before the new frame is mapped, so all images keep one offset.
 */
#include "catalogue/signed_series.h"

#include <algorithm>
#include <cstdint>

#include "catalogue/catalogue.h"

namespace corvane {

void MapSignedFrame(CTarnImageInfo& series, std::uint32_t* frame, std::size_t count,
                    const std::optional<PixelPadding>& padding) {
    auto isPadding = [&](std::uint32_t raw) {
        return padding && padding->Holds(static_cast<std::int32_t>(raw));
    };
    std::int64_t lowest = INT64_MAX;
    for (std::size_t i = 0; i < count; ++i) {
        if (!isPadding(frame[i])) lowest = std::min<std::int64_t>(lowest, std::int32_t(frame[i]));
    }
    // Once the series marks padding, 0 means padding and data start at 1.
    const bool zeroWasPadding = series.signedPadding;
    if (padding) series.signedPadding = true;
    series.signedLowest = std::min(series.signedLowest, lowest);
    const std::int64_t floor = series.signedPadding ? 1 : 0;
    // With padding, a lowest sample of -1000 needs a shift of 1001, so -1000 maps to 1 and 0 stays
    // free; without padding the shift is 1000. A frame of only padding leaves the lowest unknown,
    // which gives a shift of 0.
    const std::int64_t needed = series.signedLowest == INT64_MAX
                                    ? 0
                                    : std::max<std::int64_t>(floor - series.signedLowest, 0);
    // The shift only grows; a later frame with higher samples reuses the current one.
    if (needed > series.signedShift) {
        // Images already stored move with the series; their padding stays.
        const std::uint32_t delta = std::uint32_t(needed - series.signedShift);
        const std::size_t pixels = std::size_t(series.rows) * std::size_t(series.columns);
        for (int image = 0; image < series.count; ++image) {
            std::uint32_t* stored = series.pixels[std::size_t(image)].get();
            for (std::size_t i = 0; stored && i < pixels; ++i) {
                // Stored zeros count as padding only if the series had padding before this frame.
                if (!(zeroWasPadding && stored[i] == 0)) stored[i] += delta;
            }
        }
        series.signedShift = needed;
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Padding samples become 0; the rest are shifted by the series' current shift.
        frame[i] = isPadding(frame[i])
                       ? 0u
                       : std::uint32_t(std::int64_t(std::int32_t(frame[i])) + series.signedShift);
    }
}

}  // namespace corvane
