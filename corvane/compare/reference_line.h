#pragma once

#include <optional>

#include "corvane/imaging/image_point.h"
#include "corvane/reformat/image_plane.h"

namespace corvane {

// Where another image's plane cuts a shown image, in the shown image's
// pixels: the part of the two planes' common line that lies on both
// images. None where the planes are (nearly) parallel or the line misses
// either image.
struct ImageSegment {
    ImagePoint from, to;
};
std::optional<ImageSegment> ReferenceLine(const ImagePlaneFrame& shown,
                                          const ImagePlaneFrame& other);

}  // namespace corvane
