#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/imaging/display_window.h"
#include "corvane/reformat/vec3.h"

namespace corvane {

class CTarnImageInfo;

// Voxel coordinates this close to a voxel are on it: planes through the
// volume's own voxels take them as they are.
constexpr double kOnVoxel = 1e-6;

// Whether voxel coordinate x lies on an axis of n voxels.
inline bool OnAxis(double x, int n) {
    return x >= -kOnVoxel && x <= n - 1 + kOnVoxel;
}

// The voxel at or below x (on the axis) and how far past it, kept inside
// [0, n - 1].
inline void SplitOnAxis(double x, int n, std::ptrdiff_t& at, double& past) {
    at = std::ptrdiff_t(x);
    past = x - double(at);
    if (past < kOnVoxel) {
        past = 0.0;
    } else if (past > 1.0 - kOnVoxel) {
        ++at;
        past = 0.0;
    }
    if (at < 0) at = 0, past = 0.0;
    if (at >= n - 1) at = n - 1, past = 0.0;
}

// A series as a volume in patient space (DICOM's LPS millimetres): voxel
// (c, r, k) lies at origin + c columnSpacing rowDir + r rowSpacing columnDir
// + k sliceSpacing normal. The images are kept as they came, one stored
// slice each; where they are not evenly spaced and unsheared, each slice's
// place in those coordinates is kept beside it, and a point between two
// slices mixes their own pixels: every plane is one resampling of the
// images, never of an intermediate volume. Values are modality values, kept
// as 16-bit integers where they all fit.
struct Volume {
    int columns = 0, rows = 0, slices = 0;  // of the stored slices
    Vec3 origin{};
    Vec3 rowDir{}, columnDir{}, normal{};
    double columnSpacing = 1.0, rowSpacing = 1.0, sliceSpacing = 1.0;
    std::vector<std::int16_t> small;  // when every value is a whole number that fits
    std::vector<float> wide;          // else
    double low = 0.0, high = 0.0;     // the range of the values
    std::string units;
    std::optional<VoiWindow> window;  // the series' own, where it has one
    std::vector<std::string> notes;   // what the user should know of it
    std::string frameOfReferenceUid;  // the patient space of its positions
    bool tiltCorrected = false;
    // Unevenly spaced slices: slice k at voxel coordinate place[k] along the
    // normal (rising); empty when slice k lies at k.
    std::vector<double> place;
    // Sheared slices (a tilted gantry): slice k's pixel (0, 0) at voxel
    // coordinates (shiftC[k], shiftR[k]); empty when at (0, 0).
    std::vector<double> shiftC, shiftR;

    std::size_t Index(std::ptrdiff_t c, std::ptrdiff_t r, std::ptrdiff_t k) const {
        return (std::size_t(k) * std::size_t(rows) + std::size_t(r)) * std::size_t(columns) +
               std::size_t(c);
    }
    float At(std::size_t index) const { return small.empty() ? wide[index] : small[index]; }
    // Slice k lies at (0, 0, k) for every k.
    bool Straight() const { return place.empty() && shiftC.empty(); }
    double FinestSpacing() const;
    // The value at a patient point, trilinear; NaN outside the volume.
    float Sample(const Vec3& patient) const;
    // The same at voxel coordinates (column, row, slice; fractions between voxels).
    float SampleVoxel(double u, double v, double w) const;
    // Voxel coordinates of a patient point, and the patient point of voxel
    // coordinates.
    Vec3 VoxelOf(const Vec3& patient) const;
    Vec3 PatientOf(double c, double r, double k) const;
    // The patient points of the stored slices' corners: what planes must cover.
    std::vector<Vec3> Corners() const;
    // The middle of the box those corners span.
    Vec3 Centre() const;

  private:
    float SampleLaidOut(double u, double v, double w) const;
};

// The patient point at the centre of image i of the series; none where the
// image does not say where it lies.
std::optional<Vec3> CentreOfImage(const CTarnImageInfo& series, int image);

// The volume of a series, or the sentence that says why there is none.
struct VolumeOutcome {
    std::shared_ptr<const Volume> volume;
    std::string refusal;
    // The stacks an enhanced file's frames make ("time 1", "time 2" ...),
    // when there are several.
    std::vector<std::string> stacks;
};

// Images of one orientation, sorted by their position along the slice
// normal (never by Instance Number), spacing from the positions. Fewer
// than three images, images without a position, several orientations or
// stacks are refused; uneven spacing, a missing slice and gantry tilt are
// laid out as they are, with a note.
// A file whose frames make several stacks (time points, b-values) gives the
// volume of one: stack, from 0.
VolumeOutcome BuildVolume(const CTarnImageInfo& series, int stack = 0);

}  // namespace corvane
