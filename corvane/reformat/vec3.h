#pragma once

#include <array>
#include <cmath>

namespace corvane {

// A point or direction in patient space (DICOM's LPS, millimetres).
using Vec3 = std::array<double, 3>;

inline double Dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline Vec3 Minus(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
// v scaled to length 1; a zero vector stays zero.
inline Vec3 Unit(Vec3 v) {
    const double n = std::sqrt(Dot(v, v));
    if (n > 0) v = {v[0] / n, v[1] / n, v[2] / n};
    return v;
}

}  // namespace corvane
