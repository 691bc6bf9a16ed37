#include "corvane/reformat/voxel_rows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace corvane {
namespace {

// A row that moves along one axis of the volume: the other two are the same
// for every pixel, so their (up to four) neighbours and weights are worked
// out once, and each pixel mixes at most two samples along the moving axis.
template <typename T>
void AlongAxis(const T* data, const Volume& v, const Vec3& start, int axis, double step, int width,
               float* out) {
    const int size[3] = {v.columns, v.rows, v.slices};
    const std::ptrdiff_t stride[3] = {1, std::ptrdiff_t(v.columns),
                                      std::ptrdiff_t(v.columns) * std::ptrdiff_t(v.rows)};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    if (!OnAxis(start[std::size_t(a)], size[a]) || !OnAxis(start[std::size_t(b)], size[b])) {
        for (int x = 0; x < width; ++x) out[x] = nan;
        return;
    }
    std::ptrdiff_t atA = 0, atB = 0;
    double pastA = 0, pastB = 0;
    SplitOnAxis(start[std::size_t(a)], size[a], atA, pastA);
    SplitOnAxis(start[std::size_t(b)], size[b], atB, pastB);
    std::ptrdiff_t base[4];
    double weight[4];
    int corners = 0;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            const double w = (i ? pastA : 1 - pastA) * (j ? pastB : 1 - pastB);
            if (w == 0) continue;
            base[corners] = (atA + i) * stride[a] + (atB + j) * stride[b];
            weight[corners++] = w;
        }
    }
    const std::ptrdiff_t s = stride[axis];
    const double t0 = start[std::size_t(axis)];
    const int n = size[axis];
    // A whole step from a voxel (the usual case: planes of the volume's own
    // spacing) stays on voxels: indices, no fractions.
    const double whole = std::round(step);
    std::ptrdiff_t at0 = 0;
    double past0 = 0;
    SplitOnAxis(t0, n, at0, past0);
    if (std::abs(step - whole) * width < kOnVoxel && past0 == 0 && OnAxis(t0, n)) {
        // The pixels whose voxel index at0 + x by lies in [0, n - 1]: all from
        // the first when the step is 0, else those up to the edge it heads for.
        const std::ptrdiff_t by = std::ptrdiff_t(whole);
        std::ptrdiff_t last = width - 1;
        if (by > 0) last = std::min(last, (n - 1 - at0) / by);
        if (by < 0) last = std::min(last, at0 / -by);
        const T* from = data + at0 * s;
        const std::ptrdiff_t jump = by * s;
        if (corners == 1) {
            const T* p = from + base[0];
            const float w = float(weight[0]);
            for (std::ptrdiff_t x = 0; x <= last; ++x) out[x] = w * float(p[x * jump]);
        } else if (corners == 2) {
            const T* p = from + base[0];
            const T* q = from + base[1];
            const float wp = float(weight[0]), wq = float(weight[1]);
            for (std::ptrdiff_t x = 0; x <= last; ++x)
                out[x] = wp * float(p[x * jump]) + wq * float(q[x * jump]);
        } else {
            for (std::ptrdiff_t x = 0; x <= last; ++x) {
                double value = 0;
                for (int c = 0; c < corners; ++c)
                    value += weight[c] * double(from[base[c] + x * jump]);
                out[x] = float(value);
            }
        }
        for (std::ptrdiff_t x = last + 1; x < width; ++x) out[x] = nan;
        return;
    }
    for (int x = 0; x < width; ++x) {
        const double t = t0 + x * step;
        if (!OnAxis(t, n)) {
            out[x] = nan;
            continue;
        }
        std::ptrdiff_t at = 0;
        double past = 0;
        SplitOnAxis(t, n, at, past);
        double value = 0;
        for (int c = 0; c < corners; ++c) {
            const T* p = data + base[c] + at * s;
            value += weight[c] * (past == 0 ? double(p[0]) : p[0] * (1 - past) + p[s] * past);
        }
        out[x] = float(value);
    }
}

}  // namespace

void SampleRow(const Volume& volume, const Vec3& start, const Vec3& step, int width, float* out) {
    // Steps this small are rounding noise of an axis-aligned row.
    constexpr double kStill = 1e-12;
    int moving = -1, count = 0;
    if (!volume.Straight()) count = 3;  // each slice where it lies: pixel by pixel
    for (int a = 0; a < 3; ++a) {
        if (std::abs(step[std::size_t(a)]) > kStill) moving = a, ++count;
    }
    if (count <= 1) {
        const int axis = moving < 0 ? 0 : moving;
        const double along = moving < 0 ? 0.0 : step[std::size_t(axis)];
        if (volume.small.empty()) {
            AlongAxis(volume.wide.data(), volume, start, axis, along, width, out);
        } else {
            AlongAxis(volume.small.data(), volume, start, axis, along, width, out);
        }
        return;
    }
    for (int x = 0; x < width; ++x)
        out[x] = volume.SampleVoxel(start[0] + x * step[0], start[1] + x * step[1],
                                    start[2] + x * step[2]);
}

}  // namespace corvane
