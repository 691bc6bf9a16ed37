#pragma once

#include <optional>

#include "corvane/catalogue/catalogue.h"
#include "corvane/reformat/vec3.h"

namespace corvane {

// Millimetres between the columns and between the rows of the series' images:
// the calibration's where it is physical, else the files' spacing.
void PixelPitch(const CTarnImageInfo& series, double& across, double& down);

// Where one image lies in patient space: the centre of its first pixel, the
// unit directions of its columns' and rows' increase and its normal, and its
// pixels' pitch in mm.
struct ImagePlaneFrame {
    Vec3 origin{}, across{}, down{}, normal{};
    double columnPitch = 1.0, rowPitch = 1.0;
    int columns = 0, rows = 0;

    // The patient point of image point (column, row); pixel centres at whole numbers.
    Vec3 PointAt(double column, double row) const;
    // The image point (column, row) of a patient point projected onto the image.
    std::array<double, 2> ImagePointOf(const Vec3& point) const;
    // How far a patient point lies along the normal from the image's plane.
    double Height(const Vec3& point) const { return Dot(Minus(point, origin), normal); }
};

// Image `image`'s frame; none where the image gives no usable position and
// orientation (missing, not finite, or directions that are not a plane).
std::optional<ImagePlaneFrame> PlaneOfImage(const CTarnImageInfo& series, int image);

}  // namespace corvane
