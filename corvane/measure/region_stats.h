#pragma once

#include <cstddef>
#include <vector>

#include "corvane/measure/measurement.h"
#include "corvane/measure/modality_image.h"

namespace corvane {

// The statistics of one channel over a region's pixels.
struct ChannelStats {
    double mean = 0.0;
    double deviation = 0.0;  // population standard deviation
    double minimum = 0.0;
    double maximum = 0.0;
};

// A region's statistics in modality units, padding left out: one channel
// for grey images, R, G and B for colour; area is the pixels' area in the
// image's calibration (mm² or px²).
struct RegionStats {
    std::vector<ChannelStats> channels;
    double area = 0.0;
    std::size_t pixels = 0;
    std::size_t padding = 0;  // padding pixels inside, left out of the others
};

RegionStats StatsOf(const ModalityImage& image, const Measurement& region);

}  // namespace corvane
