#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvane/reformat/volume.h"

namespace corvane {

enum class PlaneKind { Axial, Coronal, Sagittal };

const char* PlaneName(PlaneKind kind);  // "axial", "coronal", "sagittal"
std::optional<PlaneKind> PlaneNamed(const std::string& name);

// The planes of one kind through a volume, in patient space: pixel (x, y)
// of plane i lies at origin + x spacing right + y spacing down + i spacing
// across. Square pixels of the volume's finest spacing, covering it whole.
// Shown as radiologists read them: superior at the top; the patient's
// right at the left in axial and coronal planes, anterior at the left in
// sagittal ones. Axial planes go from head to feet, coronal ones from front
// to back, sagittal ones from right to left.
struct PlaneGrid {
    PlaneKind kind = PlaneKind::Axial;
    Vec3 origin{};
    Vec3 right{}, down{}, across{};
    double spacing = 1.0;
    int width = 0, height = 0, count = 0;

    Vec3 At(double x, double y, double i) const;
    // The plane index and pixel of a patient point (not rounded).
    void Locate(const Vec3& patient, double& x, double& y, double& i) const;
};

PlaneGrid GridOf(const Volume& volume, PlaneKind kind);

// What planes a volume may make, checked before any is made: a plane's
// side and pixels, the planes of one kind, and all their pixels together
// (what --reformat writes). The volume's finest spacing sets the planes'
// pixels, so thin slices under wide pixels would make huge planes.
constexpr double kMostPlaneSide = 16384;
constexpr double kMostPlanePixels = double(1 << 24);
constexpr double kMostPlanes = 16384;
constexpr double kMostPixelsOfAKind = double(1 << 30);

// One sentence when a volume's planes of some kind would pass those bounds
// or its geometry is not finite ("The series' geometry would make axial
// planes of 40,000 x 3 pixels, 3 of them; it cannot be reformatted"); empty
// when they fit. A grid of such a volume has no planes.
std::string PlaneBoundsRefusal(const Volume& volume);

// How a slab's samples across its thickness make one value.
enum class SlabMode { Maximum, Minimum, Mean };
// "MIP", "MinIP" or "mean", as a pane's corner says it.
const char* SlabModeName(SlabMode mode);

// One plane's values, NaN off the volume; with a slab thicker than one
// spacing, the slab's samples (one a spacing) centred on the plane,
// projected by mode.
struct PlaneImage {
    int width = 0, height = 0;
    std::vector<float> values;
};
PlaneImage Reformat(const Volume& volume, const PlaneGrid& grid, double index,
                    double slabMillimetres = 0.0, SlabMode mode = SlabMode::Maximum);

// The grey level a plane's value is shown with through window; black off
// the volume.
inline std::uint8_t PlaneGrey(const VoiWindow& window, float value) {
    return std::isnan(value) ? 0 : DisplayGrey(window, value, false);
}

// The letters at a plane's left, right, top and bottom edges ("R", "L",
// "A", "P", "H", "F").
struct EdgeLetters {
    std::string left, right, top, bottom;
};
EdgeLetters EdgeLettersOf(PlaneKind kind);

}  // namespace corvane
