/*
 * Geometry of measurements in image coordinates: kind names, calibrated length and angle, whether
 * a pixel lies inside a region, the points bounding a measurement, and moving it. The calibration
 * scales column and row differences separately, so lengths and angles allow for pixels that are
 * not square.
 */
#include "corvane/measure/measurement.h"

#include <algorithm>
#include <cmath>

namespace corvane {

const char* KindName(MeasureKind kind) {
    switch (kind) {
        case MeasureKind::Distance:
            return "distance";
        case MeasureKind::Angle:
            return "angle";
        case MeasureKind::Ellipse:
            return "ellipse";
        case MeasureKind::Rectangle:
            return "rect";
        case MeasureKind::Polygon:
            return "polygon";
        case MeasureKind::Probe:
            break;
    }
    // Probe, and any value not listed above, is named "probe".
    return "probe";
}

double DistanceOf(ImagePoint a, ImagePoint b, const Calibration& calibration) {
    // 3 columns and 4 rows at 1 mm per pixel give 5 mm.
    return std::hypot((b.column - a.column) * calibration.column,
                      (b.row - a.row) * calibration.row);
}

double AngleOf(ImagePoint a, ImagePoint vertex, ImagePoint b, const Calibration& calibration) {
    const double ax = (a.column - vertex.column) * calibration.column;
    const double ay = (a.row - vertex.row) * calibration.row;
    const double bx = (b.column - vertex.column) * calibration.column;
    const double by = (b.row - vertex.row) * calibration.row;
    // An arm of zero length gives 0 degrees rather than an undefined angle.
    if ((ax == 0 && ay == 0) || (bx == 0 && by == 0)) return 0.0;
    const double pi = std::acos(-1.0);
    // atan2 of cross and dot product gives the signed angle from -180 to 180, and its absolute
    // value lies from 0 to 180. Arms (1,0) and (0,1) give cross 1 and dot 0, so 90 degrees.
    return std::fabs(std::atan2(ax * by - ay * bx, ax * bx + ay * by)) * 180.0 / pi;
}

bool IsRegion(MeasureKind kind) {
    return kind == MeasureKind::Ellipse || kind == MeasureKind::Rectangle ||
           kind == MeasureKind::Polygon;
}

bool RegionHolds(const Measurement& region, int column, int row) {
    const std::vector<ImagePoint>& p = region.points;
    const double c = column, r = row;
    switch (region.kind) {
        case MeasureKind::Ellipse: {
            if (p.size() < 2) return false;
            const double rx = std::fabs(p[1].column - p[0].column);
            const double ry = std::fabs(p[1].row - p[0].row);
            if (rx == 0 || ry == 0) return false;
            // Normalised ellipse test: with centre (50,40) and radii 10 and 5, pixel (55,40) gives
            // u=0.5 and v=0, so it is inside.
            const double u = (c - p[0].column) / rx, v = (r - p[0].row) / ry;
            return u * u + v * v <= 1.0;
        }
        case MeasureKind::Rectangle:
            if (p.size() < 2) return false;
            // Both corners are inclusive, in either order.
            return c >= std::min(p[0].column, p[1].column) &&
                   c <= std::max(p[0].column, p[1].column) && r >= std::min(p[0].row, p[1].row) &&
                   r <= std::max(p[0].row, p[1].row);
        case MeasureKind::Polygon: {
            // Even-odd rule on the pixel's centre.
            bool inside = false;
            // Ray crossing with j trailing i, so the last edge closes back to the first corner.
            // The rows differing on either side of r keeps the division's denominator non-zero.
            for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
                if ((p[i].row > r) != (p[j].row > r) &&
                    c < (p[j].column - p[i].column) * (r - p[i].row) / (p[j].row - p[i].row) +
                            p[i].column)
                    inside = !inside;
            }
            return p.size() >= 3 && inside;
        }
        default:
            return false;
    }
}

std::vector<ImagePoint> Extent(const Measurement& m) {
    // Kinds other than an ellipse are bounded by their own points.
    if (m.kind != MeasureKind::Ellipse || m.points.size() < 2) return m.points;
    const double rx = std::fabs(m.points[1].column - m.points[0].column);
    const double ry = std::fabs(m.points[1].row - m.points[0].row);
    const ImagePoint c = m.points[0];
    // Centre (50,40) with corner (60,45) gives the box (40,35) to (60,45).
    return {{c.column - rx, c.row - ry}, {c.column + rx, c.row + ry}};
}

Measurement Moved(Measurement m, double dc, double dr) {
    for (ImagePoint& p : m.points) {
        p.column += dc;
        p.row += dr;
    }
    return m;
}

}  // namespace corvane
