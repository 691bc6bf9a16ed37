#include "corvane/compare/reference_line.h"

#include <cmath>

namespace corvane {
namespace {

// Narrows [low, high] of t to where start + t * step lies in [least, most].
bool Clip(double start, double step, double least, double most, double& low, double& high) {
    if (std::fabs(step) < 1e-12) return start >= least && start <= most;
    double a = (least - start) / step, b = (most - start) / step;
    if (a > b) std::swap(a, b);
    low = std::max(low, a);
    high = std::min(high, b);
    return low <= high;
}

}  // namespace

std::optional<ImageSegment> ReferenceLine(const ImagePlaneFrame& shown,
                                          const ImagePlaneFrame& other) {
    // The shown image's points (c, r) on the other plane: a*c + b*r + g = 0.
    const double a = shown.columnPitch * Dot(shown.across, other.normal);
    const double b = shown.rowPitch * Dot(shown.down, other.normal);
    const double g = Dot(Minus(shown.origin, other.origin), other.normal);
    const double norm = a * a + b * b;
    // Planes within about 2.5° of parallel cut nowhere a line would help.
    const double mmPerPixel = std::max(shown.columnPitch, shown.rowPitch);
    if (!(norm > std::pow(0.045 * mmPerPixel, 2))) return std::nullopt;
    // The line: the point nearest the image origin, and along it.
    const double c0 = -a * g / norm, r0 = -b * g / norm;
    const double dc = -b, dr = a;
    double low = -INFINITY, high = INFINITY;
    if (!Clip(c0, dc, -0.5, shown.columns - 0.5, low, high) ||
        !Clip(r0, dr, -0.5, shown.rows - 0.5, low, high))
        return std::nullopt;
    // On the other image too: its pixel coordinates change linearly along the line.
    const auto otherAt = [&](double t) {
        return other.ImagePointOf(shown.PointAt(c0 + t * dc, r0 + t * dr));
    };
    const std::array<double, 2> p0 = otherAt(0.0), p1 = otherAt(1.0);
    if (!Clip(p0[0], p1[0] - p0[0], -0.5, other.columns - 0.5, low, high) ||
        !Clip(p0[1], p1[1] - p0[1], -0.5, other.rows - 0.5, low, high))
        return std::nullopt;
    return ImageSegment{{c0 + low * dc, r0 + low * dr}, {c0 + high * dc, r0 + high * dr}};
}

}  // namespace corvane
