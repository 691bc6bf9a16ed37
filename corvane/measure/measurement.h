#pragma once

#include <string>
#include <vector>

#include "corvane/imaging/calibration.h"
#include "corvane/imaging/image_point.h"

namespace corvane {

// The tools of the viewer, and what the headless measuring names them.
enum class MeasureKind { Distance, Angle, Ellipse, Rectangle, Polygon, Probe };

// One measurement on one image, its points in image coordinates:
// distance a, b; angle a, vertex, b; ellipse centre and a corner of its
// bounding box (the radii are their differences); rectangle two opposite
// corners, inclusive; polygon its corners in order; probe one point.
struct Measurement {
    MeasureKind kind = MeasureKind::Distance;
    std::vector<ImagePoint> points;
};

const char* KindName(MeasureKind kind);  // "distance", "angle", "ellipse"...

// Length between a and b in the calibration's units (mm where the pixels
// have a physical size, anisotropic pixels included; else px).
double DistanceOf(ImagePoint a, ImagePoint b, const Calibration& calibration);

// The angle at vertex between the lines to a and b, 0 .. 180 degrees,
// measured in millimetres where pixels are not square.
double AngleOf(ImagePoint a, ImagePoint vertex, ImagePoint b, const Calibration& calibration);

// Whether the pixel at (column, row) lies inside a region measurement.
bool RegionHolds(const Measurement& region, int column, int row);
bool IsRegion(MeasureKind kind);

// The points that bound the measurement (an ellipse's box corners, the
// others' own points): what must lie in one ultrasound region.
std::vector<ImagePoint> Extent(const Measurement& m);

// The measurement moved by (dc, dr) image pixels.
Measurement Moved(Measurement m, double dc, double dr);

}  // namespace corvane
