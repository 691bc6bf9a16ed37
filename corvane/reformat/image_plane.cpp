/*
 * Places one image of a series in patient space. PlaneOfImage checks the image's position,
 * orientation and pixel pitch and builds a frame. The frame's PointAt and ImagePointOf then map
 * between pixel coordinates and patient millimetres, and PixelPitch picks the pitch that both use.
 */
#include "corvane/reformat/image_plane.h"

#include <cmath>

namespace corvane {

void PixelPitch(const CTarnImageInfo& series, double& across, double& down) {
    // A physical calibration wins over the files' spacing, and both pitches come from the same
    // source.
    const bool physical = series.calibration.Physical();
    across = physical ? series.calibration.column : series.spacing[0];
    down = physical ? series.calibration.row : series.spacing[1];
}

Vec3 ImagePlaneFrame::PointAt(double column, double row) const {
    Vec3 p{};
    for (std::size_t a = 0; a < 3; ++a)
        p[a] = origin[a] + column * columnPitch * across[a] + row * rowPitch * down[a];
    return p;
}

std::array<double, 2> ImagePlaneFrame::ImagePointOf(const Vec3& point) const {
    const Vec3 d = Minus(point, origin);
    // For example, a point 3 mm from the origin along across, with a column pitch of 0.5, gives
    // column 6.
    return {Dot(d, across) / columnPitch, Dot(d, down) / rowPitch};
}

std::optional<ImagePlaneFrame> PlaneOfImage(const CTarnImageInfo& series, int image) {
    if (image < 0 || image >= series.count) return std::nullopt;
    const ImagePlace& place = series.Place(image);
    if (place.position.size() != 3 || place.orientation.size() != 6) return std::nullopt;
    // A place further than a kilometre from the origin is no patient's.
    for (double v : place.position)
        if (!(std::fabs(v) < 1e6)) return std::nullopt;
    ImagePlaneFrame f;
    f.origin = {place.position[0], place.position[1], place.position[2]};
    f.across = Unit({place.orientation[0], place.orientation[1], place.orientation[2]});
    f.down = Unit({place.orientation[3], place.orientation[4], place.orientation[5]});
    f.normal = Cross(f.across, f.down);
    // Directions that are zero, not finite or (nearly) parallel make no plane.
    const double length = std::sqrt(Dot(f.normal, f.normal));
    // The cross product of two unit vectors has the length of the sine of their angle, so under
    // 0.5 means the directions are within 30 degrees of parallel, or one is zero (Unit leaves zero
    // as zero).
    if (!std::isfinite(length) || length < 0.5) return std::nullopt;
    f.normal = Unit(f.normal);
    PixelPitch(series, f.columnPitch, f.rowPitch);
    // The tests are negated so that a NaN pitch fails, as a zero or negative one does.
    if (!(f.columnPitch > 0) || !(f.rowPitch > 0) || !std::isfinite(f.columnPitch) ||
        !std::isfinite(f.rowPitch))
        return std::nullopt;
    f.columns = series.columns;
    f.rows = series.rows;
    return f;
}

}  // namespace corvane
