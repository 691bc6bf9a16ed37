/*
 * Computes each channel's mean, population deviation, minimum and maximum over the pixels a
 * measurement region holds, along with the pixel count and calibrated area. StatsOf clips the
 * region's bounding box to the image with Bounds and tests each pixel in it with RegionHolds. It
 * feeds the values to one Running accumulator per channel: three for colour, unpacked from bits
 * 16, 8 and 0, or one for grey. Grey padding pixels are counted apart and kept out of every
 * channel and the area.
 */
#include "corvane/measure/region_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {
namespace {

// Running sums of one channel (Welford: no cancellation on large values).
struct Running {
    std::size_t n = 0;
    double mean = 0.0, m2 = 0.0;
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    // Welford update. For example, adding 2 then 4 gives mean 3 and m2 2, so Stats reports a
    // deviation of sqrt(2/2) = 1.
    void Add(double x) {
        ++n;
        const double delta = x - mean;
        mean += delta / double(n);
        m2 += delta * (x - mean);
        low = std::min(low, x);
        high = std::max(high, x);
    }
    ChannelStats Stats() const {
        // With no samples, all four fields stay 0 instead of the infinite low and high.
        if (n == 0) return {};
        return {mean, std::sqrt(m2 / double(n)), low, high};
    }
};

// The bounding box of the region's points, clipped to the image.
void Bounds(const ModalityImage& image, const Measurement& region, int& c0, int& r0, int& c1,
            int& r1) {
    // These sentinels lie far outside any image, so the first point sets all four.
    double lc = 1e18, lr = 1e18, hc = -1e18, hr = -1e18;
    for (const ImagePoint& q : Extent(region)) {
        lc = std::min(lc, q.column), hc = std::max(hc, q.column);
        lr = std::min(lr, q.row), hr = std::max(hr, q.row);
    }
    // Rounds outward, then clips. Columns 3.4 to 7.6 on a 6-column image give c0 3 and c1 5. A
    // region wholly past an edge leaves c0 above c1, so the scan is empty.
    c0 = int(std::max(0.0, std::floor(lc)));
    r0 = int(std::max(0.0, std::floor(lr)));
    c1 = int(std::min(double(image.columns - 1), std::ceil(hc)));
    r1 = int(std::min(double(image.rows - 1), std::ceil(hr)));
}

}  // namespace

RegionStats StatsOf(const ModalityImage& image, const Measurement& region) {
    RegionStats stats;
    if (image.columns <= 0 || !IsRegion(region.kind) || region.points.empty()) return stats;
    int c0 = 0, r0 = 0, c1 = -1, r1 = -1;
    Bounds(image, region, c0, r0, c1, r1);
    Running channels[3];
    const int used = image.Colour() ? 3 : 1;
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            if (!RegionHolds(region, c, r)) continue;
            // Row-major index shared by the colour, values and padding arrays.
            const std::size_t at = std::size_t(r) * std::size_t(image.columns) + std::size_t(c);
            if (image.Colour()) {
                const std::uint32_t rgb = image.colour[at];
                channels[0].Add(double(rgb >> 16 & 0xFF));
                channels[1].Add(double(rgb >> 8 & 0xFF));
                channels[2].Add(double(rgb & 0xFF));
            } else if (!image.padding[at]) {
                channels[0].Add(image.values[at]);
            } else {
                ++stats.padding;
                continue;
            }
            ++stats.pixels;
        }
    }
    for (int i = 0; i < used; ++i) stats.channels.push_back(channels[i].Stats());
    const Calibration calibration = CalibrationFor(image.calibration, Extent(region));
    // Pixel count times the column and row spacing. For example, 200 pixels at 0.5 by 0.5 give 50.
    stats.area = double(stats.pixels) * calibration.column * calibration.row;
    return stats;
}

}  // namespace corvane
