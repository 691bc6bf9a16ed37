#include "corvane/reformat/planes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "corvane/reformat/split_work.h"
#include "corvane/reformat/voxel_rows.h"

namespace corvane {
namespace {

// Patient axes (LPS): x to the patient's left, y to the back, z to the head.
struct Axes {
    Vec3 right, down, across;
};
Axes AxesOf(PlaneKind kind) {
    switch (kind) {
        case PlaneKind::Coronal:
            return {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
        case PlaneKind::Sagittal:
            return {{0, 1, 0}, {0, 0, -1}, {1, 0, 0}};
        case PlaneKind::Axial:
            break;
    }
    return {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
}

}  // namespace

const char* PlaneName(PlaneKind kind) {
    switch (kind) {
        case PlaneKind::Coronal:
            return "coronal";
        case PlaneKind::Sagittal:
            return "sagittal";
        case PlaneKind::Axial:
            break;
    }
    return "axial";
}

const char* SlabModeName(SlabMode mode) {
    switch (mode) {
        case SlabMode::Maximum:
            return "MIP";
        case SlabMode::Minimum:
            return "MinIP";
        case SlabMode::Mean:
            return "mean";
    }
    return "";
}

std::optional<PlaneKind> PlaneNamed(const std::string& name) {
    for (PlaneKind kind : {PlaneKind::Axial, PlaneKind::Coronal, PlaneKind::Sagittal}) {
        if (name == PlaneName(kind)) return kind;
    }
    return std::nullopt;
}

Vec3 PlaneGrid::At(double x, double y, double i) const {
    Vec3 p = origin;
    for (int a = 0; a < 3; ++a)
        p[std::size_t(a)] += spacing * (x * right[std::size_t(a)] + y * down[std::size_t(a)] +
                                        i * across[std::size_t(a)]);
    return p;
}

void PlaneGrid::Locate(const Vec3& patient, double& x, double& y, double& i) const {
    const Vec3 d = Minus(patient, origin);
    x = Dot(d, right) / spacing;
    y = Dot(d, down) / spacing;
    i = Dot(d, across) / spacing;
}

namespace {

// The box of the volume's corners along a kind's axes, and how many planes
// of how many pixels cover it at the volume's finest spacing (not rounded
// to whole numbers, and unbounded: checked before any becomes an int).
struct GridExtent {
    Axes axes;
    double spacing = 0;
    double low[3] = {1e300, 1e300, 1e300}, high[3] = {-1e300, -1e300, -1e300};
    double steps[3] = {0, 0, 0};  // width, height, count
};

GridExtent ExtentOf(const Volume& volume, PlaneKind kind) {
    GridExtent e;
    e.axes = AxesOf(kind);
    e.spacing = volume.FinestSpacing();
    for (const Vec3& p : volume.Corners()) {
        const double along[3] = {Dot(p, e.axes.right), Dot(p, e.axes.down), Dot(p, e.axes.across)};
        for (int a = 0; a < 3; ++a) {
            e.low[a] = std::min(e.low[a], along[a]);
            e.high[a] = std::max(e.high[a], along[a]);
        }
    }
    // Rounding keeps a plane on the volume's last voxels where the extent is
    // a whole number of spacings.
    for (int a = 0; a < 3; ++a)
        e.steps[a] = std::floor((e.high[a] - e.low[a]) / e.spacing + 1e-6) + 1;
    return e;
}

bool WithinBounds(const GridExtent& e) {
    const double w = e.steps[0], h = e.steps[1], n = e.steps[2];
    // Written so that NaN fails every test.
    return e.spacing > 0 && w >= 1 && h >= 1 && n >= 1 && w <= kMostPlaneSide &&
           h <= kMostPlaneSide && n <= kMostPlanes && w * h <= kMostPlanePixels &&
           w * h * n <= kMostPixelsOfAKind;
}

// 4000000 as "4,000,000" (of a count of at least 1); past a trillion, words.
std::string Grouped(double value) {
    if (!(value >= 0 && value < 1e12)) return "more than a trillion";
    std::string digits = std::to_string(static_cast<long long>(value));
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(std::size_t(at), ",");
    return digits;
}

}  // namespace

std::string PlaneBoundsRefusal(const Volume& volume) {
    for (PlaneKind kind : {PlaneKind::Axial, PlaneKind::Coronal, PlaneKind::Sagittal}) {
        const GridExtent e = ExtentOf(volume, kind);
        if (WithinBounds(e)) continue;
        const bool counted = std::all_of(std::begin(e.steps), std::end(e.steps),
                                         [](double s) { return s >= 1 && std::isfinite(s); });
        if (!counted || !(e.spacing > 0))
            return "The series' geometry is not valid; it cannot be reformatted";
        return "The series' geometry would make " + std::string(PlaneName(kind)) + " planes of " +
               Grouped(e.steps[0]) + " x " + Grouped(e.steps[1]) + " pixels, " +
               Grouped(e.steps[2]) + " of them; it cannot be reformatted";
    }
    return std::string();
}

PlaneGrid GridOf(const Volume& volume, PlaneKind kind) {
    const GridExtent e = ExtentOf(volume, kind);
    PlaneGrid grid;
    grid.kind = kind;
    grid.right = e.axes.right, grid.down = e.axes.down, grid.across = e.axes.across;
    grid.spacing = e.spacing;
    for (int a = 0; a < 3; ++a)
        grid.origin[std::size_t(a)] = e.low[0] * e.axes.right[std::size_t(a)] +
                                      e.low[1] * e.axes.down[std::size_t(a)] +
                                      e.low[2] * e.axes.across[std::size_t(a)];
    // A volume whose planes are out of bounds has none (its build refuses it).
    if (!WithinBounds(e)) return grid;
    grid.width = int(e.steps[0]), grid.height = int(e.steps[1]), grid.count = int(e.steps[2]);
    return grid;
}

PlaneImage Reformat(const Volume& volume, const PlaneGrid& grid, double index,
                    double slabMillimetres, SlabMode mode) {
    PlaneImage image;
    image.width = grid.width;
    image.height = grid.height;
    image.values.assign(std::size_t(grid.width) * std::size_t(grid.height),
                        std::numeric_limits<float>::quiet_NaN());
    const int half =
        slabMillimetres > grid.spacing ? int(std::lround(slabMillimetres / grid.spacing / 2.0)) : 0;
    // Voxel coordinates are linear in the plane's: one step of x, y or the
    // slab moves them by a fixed amount.
    const Vec3 start = volume.VoxelOf(grid.At(0, 0, index));
    const Vec3 atX = volume.VoxelOf(grid.At(1, 0, index));
    const Vec3 atY = volume.VoxelOf(grid.At(0, 1, index));
    const Vec3 atS = volume.VoxelOf(grid.At(0, 0, index + 1));
    const Vec3 dx = Minus(atX, start), dy = Minus(atY, start), ds = Minus(atS, start);
    // Rows are shared among the processors; each row takes the slab's
    // samples across it before the next, which keeps the reads near each
    // other in every plane.
    SplitAcrossCores(grid.height, 16, [&](int firstRow, int endRow) {
        std::vector<float> samples(std::size_t(grid.width));
        std::vector<double> sum(mode == SlabMode::Mean ? samples.size() : 0);
        std::vector<int> count(sum.size());
        for (int y = firstRow; y < endRow; ++y) {
            float* out = image.values.data() + std::size_t(y) * std::size_t(grid.width);
            std::fill(sum.begin(), sum.end(), 0.0);
            std::fill(count.begin(), count.end(), 0);
            for (int s = -half; s <= half; ++s) {
                const Vec3 from{start[0] + y * dy[0] + s * ds[0], start[1] + y * dy[1] + s * ds[1],
                                start[2] + y * dy[2] + s * ds[2]};
                float* row = half == 0 ? out : samples.data();
                SampleRow(volume, from, dx, grid.width, row);
                if (half == 0) break;
                // Comparisons with NaN are false: a sample off the volume
                // never replaces a kept one, and the first one in replaces NaN.
                const std::size_t n = samples.size();
                if (mode == SlabMode::Maximum) {
                    for (std::size_t x = 0; x < n; ++x)
                        out[x] = std::isnan(out[x]) || row[x] > out[x] ? row[x] : out[x];
                } else if (mode == SlabMode::Minimum) {
                    for (std::size_t x = 0; x < n; ++x)
                        out[x] = std::isnan(out[x]) || row[x] < out[x] ? row[x] : out[x];
                } else {
                    for (std::size_t x = 0; x < n; ++x) {
                        if (std::isnan(row[x])) continue;
                        sum[x] += row[x];
                        ++count[x];
                    }
                }
            }
            for (std::size_t x = 0; x < sum.size(); ++x)
                if (count[x]) out[x] = float(sum[x] / count[x]);
        }
    });
    return image;
}

EdgeLetters EdgeLettersOf(PlaneKind kind) {
    switch (kind) {
        case PlaneKind::Coronal:
            return {"R", "L", "H", "F"};
        case PlaneKind::Sagittal:
            return {"A", "P", "H", "F"};
        case PlaneKind::Axial:
            break;
    }
    return {"R", "L", "A", "P"};
}

}  // namespace corvane
