/*
 * Builds a volume from one stack of a series' images and samples it at patient points. BuildVolume
 * picks the stack's images, refuses them unless all share one orientation and a valid position,
 * and sorts them along the normal. From the steps between slices it decides whether they are
 * evenly spaced. For uneven or tilted stacks it records each slice's place and in-plane shift. It
 * checks the plane bounds and the voxel count, and only then lets CopySlices fill either 16-bit or
 * float storage. SampleVoxel interpolates on a Straight() volume and passes the others to
 * SampleLaidOut.
 */
#include "corvane/reformat/volume.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "corvane/catalogue/catalogue.h"
#include "corvane/catalogue/series_display.h"
#include "corvane/imaging/number_text.h"
#include "corvane/reformat/image_plane.h"
#include "corvane/reformat/planes.h"
#include "corvane/reformat/split_work.h"

namespace corvane {
namespace {

// Each image's orientation components may differ from the first image's by at most this much, and
// the row and column directions may have a dot product of at most this much.
constexpr double kOrientationTolerance = 1e-3;
constexpr double kSamePlace = 0.01;      // mm: two slices this close are one place twice
constexpr double kUnevenFraction = 0.1;  // of the usual step
// The voxel count is checked against this only after the plane bounds pass, and before any storage
// is allocated.
constexpr std::size_t kLargestVolume = std::size_t(1) << 31;  // voxels
// For example, 5 uneven images spanning 100 mm with a usual step of 2 mm need 51 planes, which is
// above the limit of 4 × 5 = 20, so the series is refused.
constexpr double kMostPlanesPerImage = 4.0;                   // after gaps are filled
constexpr double kFarthest = 1e6;                             // mm from the origin an image may lie
// Measured in pixels. When no slice moves by more than this in either direction, the per-slice
// shifts are dropped.
constexpr double kSheared = 0.1;  // pixels a slice may move in its plane unnoticed

// One image of the series on its way into the volume.
struct Slice {
    int image = 0;
    Vec3 position{};
    // The dot product of the position with the unit normal; slices are sorted by it, and the steps
    // between slices are its differences.
    double along = 0.0;  // position along the normal
};

// Image i's modality value at (c, r) of its own grid; the lowest value off
// the image and on padding.
class SliceValues {
  public:
    // Keeps a reference to the series and a pointer into its samples, so the series must outlive
    // this object.
    SliceValues(const CTarnImageInfo& s, int image, double fill)
        : s_(s), samples_(s.Pixels(image)), modality_(s.Display(image).modality), fill_(fill) {}
    double At(int c, int r) const {
        if (c < 0 || r < 0 || c >= s_.columns || r >= s_.rows) return fill_;
        // Samples are stored row by row, with the column index changing fastest.
        const std::uint32_t v = samples_[std::size_t(r) * std::size_t(s_.columns) + std::size_t(c)];
        if (s_.zeroIsPadding && v == 0) return fill_;
        // sampleShift is subtracted from the raw sample in 64 bits, before the modality transform
        // is applied.
        return modality_.Apply(std::int64_t(v) - s_.sampleShift);
    }

  private:
    const CTarnImageInfo& s_;
    const std::uint32_t* samples_;
    const ModalityTransform& modality_;
    double fill_;
};

// The range of values of some slices or of the volume made of them.
struct ValueRange {
    // Starts empty, with low at infinity and high at minus infinity, so the first Add sets both.
    double low = std::numeric_limits<double>::infinity(), high = -low;
    bool whole = true;  // every value a whole number
    void Add(const ValueRange& other) {
        low = std::min(low, other.low);
        high = std::max(high, other.high);
        whole = whole && other.whole;
    }
    // 0 to 0 when there were no values (all padding).
    ValueRange Settled() const { return std::isfinite(low) ? *this : ValueRange{0.0, 0.0, whole}; }
};

// The slices' values, padding left out, each slice's range from its
// samples' (the slices shared among the processors). Whole where the
// slope and intercept are; a Modality LUT's table is looked at pixel by
// pixel instead, as it need not rise with the samples.
ValueRange RangeOfSlices(const CTarnImageInfo& series, const std::vector<Slice>& slices) {
    // Each slice gets its own entry, so each thread writes only its own slices; the entries are
    // merged after SplitAcrossCores returns.
    std::vector<ValueRange> ranges(slices.size());
    SplitAcrossCores(int(slices.size()), 4, [&](int begin, int end) {
        for (int k = begin; k < end; ++k) {
            const int image = slices[std::size_t(k)].image;
            ValueRange& range = ranges[std::size_t(k)];
            const ModalityTransform& m = series.Display(image).modality;
            // LUT-mapped values need not follow the samples, so every pixel that is not padding is
            // mapped and added to the range.
            if (m.lut) {
                const SliceValues values(series, image, 0.0);
                const std::uint32_t* raw = series.Pixels(image);
                for (int r = 0; r < series.rows; ++r)
                    for (int c = 0; c < series.columns; ++c) {
                        if (series.zeroIsPadding &&
                            raw[std::size_t(r) * std::size_t(series.columns) + std::size_t(c)] == 0)
                            continue;
                        const double value = values.At(c, r);
                        // A slice counts as whole only if every mapped value is an integer.
                        range.Add({value, value, value == std::round(value)});
                    }
                continue;
            }
            // An integer slope and intercept map integer samples to integers, so whether the slice
            // is whole depends on those two values alone.
            range.whole = m.slope == std::round(m.slope) && m.intercept == std::round(m.intercept);
            // When ImageModalityRange gives nothing, the slice's range stays empty and adds
            // nothing when the ranges are merged.
            if (const auto values = ImageModalityRange(series, image)) {
                range.low = values->low;
                range.high = values->high;
            }
        }
    });
    ValueRange all;
    for (const ValueRange& range : ranges) all.Add(range);
    // When every value is padding, the range is settled to 0 to 0.
    return all.Settled();
}

// For example, whole values from -1024 to 3071 are stored as int16_t; a range with a fractional
// value, or one that reaches 40000, goes to float.
bool Fits16Bits(const ValueRange& range) {
    return range.whole && range.low >= -32768 && range.high <= 32767;
}

// Every stored voxel straight from its sample, nothing resampled: by slope
// and intercept, or through the Modality LUT. False when memory cannot be had.
bool CopySlices(const CTarnImageInfo& series, const std::vector<Slice>& slices, Volume& v) {
    // The voxel count of one slice; the voxels of sorted slice k start at k * pixels in whichever
    // vector is used.
    const std::size_t pixels = std::size_t(v.columns) * std::size_t(v.rows);
    const ValueRange values = RangeOfSlices(series, slices);
    // Padding is stored as the lowest real value, so it never widens the range.
    const double lowest = values.low, highest = values.high;
    const bool small = Fits16Bits(values);
    // Only one of small and wide is sized, depending on whether the range fits 16 bits.
    try {
        if (small) {
            v.small.resize(pixels * slices.size());
        } else {
            v.wide.resize(pixels * slices.size());
        }
    } catch (const std::bad_alloc&) {
        // A failed allocation refuses the volume instead of letting bad_alloc escape.
        return false;
    }
    auto store = [&](std::size_t at, double value) {
        if (small) {
            v.small[at] = std::int16_t(std::lround(value));
        } else {
            v.wide[at] = float(value);
        }
    };
    SplitAcrossCores(int(slices.size()), 4, [&](int begin, int end) {
        for (std::size_t k = std::size_t(begin); k < std::size_t(end); ++k) {
            const int image = slices[k].image;
            const std::uint32_t* raw = series.Pixels(image);
            const ModalityTransform& m = series.Display(image).modality;
            if (m.lut) {
                // Padding and points off the image come out as the lowest value, the same as
                // padding on the slope path.
                const SliceValues mapped(series, image, lowest);
                for (int r = 0; r < v.rows; ++r)
                    for (int c = 0; c < v.columns; ++c)
                        store(v.Index(c, r, std::ptrdiff_t(k)), mapped.At(c, r));
                continue;
            }
            // slope*(raw - shift) + intercept is rewritten as slope*raw + offset, so each pixel
            // needs one multiply and one add. For example, slope 1, intercept -1024 and shift 0
            // give offset -1024.
            const double slope = m.slope, offset = m.intercept - slope * double(series.sampleShift);
            const bool padded = series.zeroIsPadding;
            if (small) {
                std::int16_t* out = v.small.data() + k * pixels;
                for (std::size_t i = 0; i < pixels; ++i)
                    out[i] = padded && raw[i] == 0
                                 ? std::int16_t(lowest)
                                 : std::int16_t(std::lround(slope * raw[i] + offset));
            } else {
                float* out = v.wide.data() + k * pixels;
                for (std::size_t i = 0; i < pixels; ++i)
                    out[i] = padded && raw[i] == 0 ? float(lowest) : float(slope * raw[i] + offset);
            }
        }
    });
    // The range does not include padding, since padding is stored as lowest itself.
    v.low = lowest;
    v.high = highest;
    return true;
}

// "11.7 mm down the image", "3.2 mm across and 11.7 mm down the image": how
// far past the first slice the planes reach to keep every sheared one whole.
std::string GrowthText(double across, double down) {
    // A distance under 0.05 mm is left out of the text. If both are under it, the text is empty,
    // and the caller then writes only "tilt corrected".
    std::string text;
    if (across >= 0.05) text = SpacingText(across) + " mm across";
    if (down >= 0.05) text += (text.empty() ? "" : " and ") + SpacingText(down) + " mm down";
    return text.empty() ? text : text + " the image";
}

}  // namespace

// The smallest of the three spacings; it sets the pixel size and plane step of every PlaneGrid.
double Volume::FinestSpacing() const {
    return std::min({columnSpacing, rowSpacing, sliceSpacing});
}

// Projects the offset from the origin onto each unit direction and divides by that direction's
// spacing. This undoes PatientOf because the directions are perpendicular within
// kOrientationTolerance. The column index follows rowDir, because columns advance along a row.
Vec3 Volume::VoxelOf(const Vec3& patient) const {
    const Vec3 d = Minus(patient, origin);
    return {Dot(d, rowDir) / columnSpacing, Dot(d, columnDir) / rowSpacing,
            Dot(d, normal) / sliceSpacing};
}

// k counts slice spacings along the normal from the first sorted slice's position.
Vec3 Volume::PatientOf(double c, double r, double k) const {
    Vec3 p = origin;
    for (std::size_t a = 0; a < 3; ++a)
        p[a] += c * columnSpacing * rowDir[a] + r * rowSpacing * columnDir[a] +
                k * sliceSpacing * normal[a];
    return p;
}

float Volume::Sample(const Vec3& patient) const {
    const Vec3 voxel = VoxelOf(patient);
    return SampleVoxel(voxel[0], voxel[1], voxel[2]);
}

float Volume::SampleVoxel(double u, double v, double w) const {
    // A volume with places or shifts recorded takes the laid-out path, which handles uneven slices
    // and sheared grids.
    if (!Straight()) return SampleLaidOut(u, v, w);
    // A point off any axis gives NaN; planes show NaN as black, and slab projections skip it.
    if (!OnAxis(u, columns) || !OnAxis(v, rows) || !OnAxis(w, slices))
        return std::numeric_limits<float>::quiet_NaN();
    std::ptrdiff_t c0 = 0, r0 = 0, k0 = 0;
    double fu = 0, fv = 0, fw = 0;
    SplitOnAxis(u, columns, c0, fu);
    SplitOnAxis(v, rows, r0, fv);
    SplitOnAxis(w, slices, k0, fw);
    // The upper neighbour is used only when the fraction is nonzero, so a point exactly on a voxel
    // reads no voxel beyond it.
    const std::ptrdiff_t c1 = fu > 0 ? c0 + 1 : c0, r1 = fv > 0 ? r0 + 1 : r0,
                         k1 = fw > 0 ? k0 + 1 : k0;
    // Planes along the volume's own axes fall on voxels in one or more
    // directions: only the others are mixed.
    if (fu == 0 && fv == 0) {
        // When the point lies on a voxel in both in-plane directions, only the two slices are
        // blended, and nothing is blended when fw is also 0.
        const double near = At(Index(c0, r0, k0));
        return float(fw == 0 ? near : near * (1 - fw) + At(Index(c0, r0, k1)) * fw);
    }
    auto plane = [&](std::ptrdiff_t k) {
        return (At(Index(c0, r0, k)) * (1 - fu) + At(Index(c1, r0, k)) * fu) * (1 - fv) +
               (At(Index(c0, r1, k)) * (1 - fu) + At(Index(c1, r1, k)) * fu) * fv;
    };
    // The second plane is read only when fw > 0.
    return float(plane(k0) * (1 - fw) + (fw > 0 ? plane(k1) * fw : 0.0));
}

float Volume::SampleLaidOut(double u, double v, double w) const {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The two stored slices around w, and how far w lies from the first.
    std::ptrdiff_t k0 = 0;
    double past = 0;
    // Without places the slices are even, and w is used directly as a slice index.
    if (place.empty()) {
        if (!OnAxis(w, slices)) return nan;
        SplitOnAxis(w, slices, k0, past);
    } else {
        // place holds each slice's offset from the first slice in usual steps, in ascending order.
        // A w beyond either end by more than kOnVoxel is off the volume.
        if (!(w >= place.front() - kOnVoxel && w <= place.back() + kOnVoxel)) return nan;
        // upper_bound finds the first place above w, and the slice before it is at or below w. The
        // clamp covers a w slightly below the first place or at the last one.
        k0 = std::upper_bound(place.begin(), place.end(), w) - place.begin() - 1;
        k0 = std::clamp<std::ptrdiff_t>(k0, 0, slices - 1);
        if (k0 + 1 < slices) {
            const double gap = place[std::size_t(k0) + 1] - place[std::size_t(k0)];
            // For example, places 0, 1, 3, 4 and w = 2 give k0 = 1, a gap of 2 and past = 0.5.
            past = std::clamp((w - place[std::size_t(k0)]) / gap, 0.0, 1.0);
            // A point within kOnVoxel of either slice snaps to that slice, so a plane lying on a
            // slice copies it without blending in a neighbour.
            if (past * gap < kOnVoxel) past = 0.0;
            if ((1 - past) * gap < kOnVoxel) ++k0, past = 0.0;
        }
    }
    // Bilinear within slice k, at (u, v) less the slice's own shift.
    auto inSlice = [&](std::ptrdiff_t k) -> double {
        // Each slice's grid is moved by its own in-plane shift, which undoes the tilt from slice
        // to slice.
        const double c = shiftC.empty() ? u : u - shiftC[std::size_t(k)];
        const double r = shiftR.empty() ? v : v - shiftR[std::size_t(k)];
        if (!OnAxis(c, columns) || !OnAxis(r, rows)) return nan;
        std::ptrdiff_t c0 = 0, r0 = 0;
        double fc = 0, fr = 0;
        SplitOnAxis(c, columns, c0, fc);
        SplitOnAxis(r, rows, r0, fr);
        const std::ptrdiff_t c1 = fc > 0 ? c0 + 1 : c0, r1 = fr > 0 ? r0 + 1 : r0;
        return (At(Index(c0, r0, k)) * (1 - fc) + At(Index(c1, r0, k)) * fc) * (1 - fr) +
               (At(Index(c0, r1, k)) * (1 - fc) + At(Index(c1, r1, k)) * fc) * fr;
    };
    const double first = inSlice(k0);
    if (past == 0) return float(first);
    // Sheared slices cover different parts of the grid: where only one of
    // the two has a pixel, a point nearer to it takes that slice's value.
    const double second = inSlice(k0 + 1);
    // For example, past 0.7 with the first value NaN takes the second value, while past 0.3 keeps
    // the NaN. The line after mirrors this for a NaN second value.
    if (std::isnan(first)) return float(past >= 0.5 ? second : first);
    if (std::isnan(second)) return float(past <= 0.5 ? first : second);
    return float(first * (1 - past) + second * past);
}

// A straight volume is a box with 8 corners. Otherwise each slice adds its 4 corners at its own
// place and shift, so a box around them covers every sheared slice.
std::vector<Vec3> Volume::Corners() const {
    std::vector<Vec3> corners;
    const double lastC = columns - 1, lastR = rows - 1;
    if (Straight()) {
        for (int corner = 0; corner < 8; ++corner)
            corners.push_back(PatientOf((corner & 1) ? lastC : 0, (corner & 2) ? lastR : 0,
                                        (corner & 4) ? slices - 1 : 0));
        return corners;
    }
    for (std::size_t k = 0; k < std::size_t(slices); ++k) {
        const double w = place.empty() ? double(k) : place[k];
        const double c = shiftC.empty() ? 0 : shiftC[k], r = shiftR.empty() ? 0 : shiftR[k];
        for (int corner = 0; corner < 4; ++corner)
            corners.push_back(
                PatientOf(c + ((corner & 1) ? lastC : 0), r + ((corner & 2) ? lastR : 0), w));
    }
    return corners;
}

// The midpoint of the corners' axis-aligned box in patient space, not the mean of the corners.
Vec3 Volume::Centre() const {
    Vec3 least{1e300, 1e300, 1e300}, most{-1e300, -1e300, -1e300};
    for (const Vec3& p : Corners())
        for (std::size_t a = 0; a < 3; ++a)
            least[a] = std::min(least[a], p[a]), most[a] = std::max(most[a], p[a]);
    return {(least[0] + most[0]) / 2, (least[1] + most[1]) / 2, (least[2] + most[2]) / 2};
}

// Starts at the first pixel and moves half the last column index and half the last row index,
// times the pitch, along the orientation's two directions. For example, 512 columns at 0.5 mm put
// the centre 127.75 mm along the row direction. The orientation is used as stored, without
// normalising.
std::optional<Vec3> CentreOfImage(const CTarnImageInfo& series, int image) {
    if (image < 0 || image >= series.count) return std::nullopt;
    const ImagePlace& place = series.Place(image);
    if (place.position.size() != 3 || place.orientation.size() != 6) return std::nullopt;
    double across = 1.0, down = 1.0;
    PixelPitch(series, across, down);
    Vec3 centre{};
    for (std::size_t a = 0; a < 3; ++a)
        centre[a] = place.position[a] + 0.5 * (series.columns - 1) * across * place.orientation[a] +
                    0.5 * (series.rows - 1) * down * place.orientation[a + 3];
    return centre;
}

// Collects the distinct stack labels in first-seen order. A single label gives an empty list,
// which BuildVolume reads as a series with no stack to choose.
std::vector<std::string> StacksOf(const CTarnImageInfo& series) {
    std::vector<std::string> stacks;
    for (int i = 0; i < series.count; ++i) {
        const std::string& stack = series.Place(i).stack;
        if (std::find(stacks.begin(), stacks.end(), stack) == stacks.end()) stacks.push_back(stack);
    }
    return stacks.size() > 1 ? stacks : std::vector<std::string>{};
}

VolumeOutcome BuildVolume(const CTarnImageInfo& series, int stack) {
    VolumeOutcome out;
    out.stacks = StacksOf(series);
    // The images of the chosen stack (of an enhanced file that holds several).
    std::vector<int> images;
    // stack is zero-based, and the refusal shows it one-based.
    if (!out.stacks.empty() && (stack < 0 || stack >= int(out.stacks.size()))) {
        out.refusal = "The series has no stack " + std::to_string(stack + 1) + "; it holds " +
                      std::to_string(out.stacks.size());
        return out;
    }
    for (int i = 0; i < series.count; ++i) {
        if (out.stacks.empty() || series.Place(i).stack == out.stacks[std::size_t(stack)])
            images.push_back(i);
    }
    if (images.size() < 3) {
        out.refusal =
            "A volume needs at least three images; the series has " + std::to_string(images.size());
        return out;
    }
    // Only the first image of the series is checked for colour.
    if (series.Colour(0)) {
        out.refusal = "Colour images cannot be reformatted";
        return out;
    }
    const ImagePlace& first = series.Place(images.front());
    // The first image of the chosen stack sets the directions that every other image must match.
    if (first.position.size() != 3 || first.orientation.size() != 6) {
        out.refusal =
            "The images of the series do not say where they lie; it cannot be reformatted";
        return out;
    }
    const Vec3 rowDir = Unit({first.orientation[0], first.orientation[1], first.orientation[2]});
    const Vec3 columnDir = Unit({first.orientation[3], first.orientation[4], first.orientation[5]});
    const Vec3 normal = Unit(Cross(rowDir, columnDir));
    // The normal has length near 1 only when the two directions are nonzero and not parallel, and
    // the dot-product test also requires them to be perpendicular within the tolerance. Both tests
    // are negated so that NaN is refused.
    if (!(Dot(normal, normal) >= 0.5) ||
        !(std::fabs(Dot(rowDir, columnDir)) <= kOrientationTolerance)) {
        out.refusal = "The images' orientation is not valid; the series cannot be reformatted";
        return out;
    }
    std::vector<Slice> slices;
    for (int i : images) {
        const ImagePlace& place = series.Place(i);
        if (place.position.size() != 3 || place.orientation.size() != 6) {
            out.refusal =
                "The images of the series do not say where they lie; it cannot be reformatted";
            return out;
        }
        for (int k = 0; k < 6; ++k) {
            if (std::fabs(place.orientation[std::size_t(k)] - first.orientation[std::size_t(k)]) >
                kOrientationTolerance) {
                out.refusal =
                    "The series holds images of more than one orientation; it cannot be "
                    "reformatted";
                return out;
            }
        }
        const Vec3 p{place.position[0], place.position[1], place.position[2]};
        // Within a kilometre of the scanner's origin: anything else is no place.
        if (!(std::fabs(p[0]) <= kFarthest && std::fabs(p[1]) <= kFarthest &&
              std::fabs(p[2]) <= kFarthest)) {
            out.refusal = "The images' positions are not valid; the series cannot be reformatted";
            return out;
        }
        // Each slice keeps its image number so that its pixels can be found after sorting.
        slices.push_back({i, p, Dot(p, normal)});
    }
    std::sort(slices.begin(), slices.end(),
              [](const Slice& a, const Slice& b) { return a.along < b.along; });
    std::vector<double> steps;
    for (std::size_t i = 1; i < slices.size(); ++i) {
        const double step = slices[i].along - slices[i - 1].along;
        // Slices closer than kSamePlace count as a second stack at the same places. The check also
        // guarantees that every step is positive before the division by usual.
        if (step < kSamePlace) {
            out.refusal =
                "The series holds more than one stack of images at the same places; it cannot be "
                "reformatted";
            return out;
        }
        steps.push_back(step);
    }
    std::vector<double> sorted = steps;
    // nth_element partly reorders a copy, leaving steps in slice order. For example, steps {2, 2,
    // 4} give a usual step of 2; with an even count the upper of the two middle steps is taken.
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const double usual = sorted[sorted.size() / 2];
    const double span = slices.back().along - slices.front().along;

    auto volume = std::make_shared<Volume>();
    Volume& v = *volume;
    v.columns = series.columns;
    v.rows = series.rows;
    PixelPitch(series, v.columnSpacing, v.rowSpacing);
    v.frameOfReferenceUid = series.frameOfReferenceUid;
    v.rowDir = rowDir, v.columnDir = columnDir, v.normal = normal;
    // The origin is the first sorted slice's position, so shifts, places and voxel slice indices
    // all count from that slice.
    v.origin = slices.front().position;
    v.units = series.valueUnits;
    v.window = series.fileWindow;
    if (!out.stacks.empty()) {
        v.notes.push_back("Stack " + std::to_string(stack + 1) + " of " +
                          std::to_string(out.stacks.size()) + " (" +
                          out.stacks[std::size_t(stack)] + ")");
    }

    const double largest = *std::max_element(steps.begin(), steps.end());
    const double smallest = *std::min_element(steps.begin(), steps.end());
    // Slices are even when the spread of the steps is within a tenth of the usual step. For
    // example, steps from 2.0 to 2.15 with a usual step of 2.0 are even; steps of 2.0 and 4.0 are
    // not.
    const bool even = largest - smallest <= kUnevenFraction * usual;
    v.slices = int(slices.size());
    if (even) {
        // The spacing is the mean step taken over the whole span, which absorbs small jitter, and
        // place stays empty.
        v.sliceSpacing = span / double(slices.size() - 1);
    } else {
        // A few images spread far apart are no volume: planes between them
        // would be interpolation alone.
        const double planes = span / usual + 1;
        // Negated so that a NaN plane count is refused too.
        if (!(planes <= kMostPlanesPerImage * double(slices.size()))) {
            out.refusal = "The images of the series lie too far apart (steps from " +
                          SpacingText(smallest) + " to " + SpacingText(largest) +
                          " mm); it cannot be reformatted";
            return out;
        }
        v.sliceSpacing = usual;
        // The places ascend because the slices are sorted. For example, steps 2, 4, 2 with a usual
        // step of 2 give places 0, 1, 3, 4.
        for (const Slice& s : slices) v.place.push_back((s.along - slices.front().along) / usual);
        // Steps of one or more whole usual steps: slices left out of an even stack.
        const bool gaps = std::all_of(steps.begin(), steps.end(), [&](double step) {
            // A step counts as a gap when it is near a whole multiple of the usual step. The max
            // with 1 keeps a step under half the usual step from rounding to zero, which would
            // make it count as a gap.
            const double whole = std::max(1.0, std::round(step / usual));
            return std::fabs(step - whole * usual) <= kUnevenFraction * usual;
        });
        if (gaps) {
            v.notes.push_back("A slice seems to be missing (a gap of " + SpacingText(largest) +
                              " mm where the others are " + SpacingText(usual) +
                              " mm); the gap is filled by interpolation");
        } else {
            v.notes.push_back("The slices are unevenly spaced (" + SpacingText(smallest) + " to " +
                              SpacingText(largest) +
                              " mm); each plane is sampled from the slices around it");
        }
    }
    // Gantry tilt: positions that move within the image plane from slice to
    // slice. The planes reach as far as the slices do, so none is cut.
    double lowC = 0, highC = 0, lowR = 0, highR = 0;
    for (const Slice& s : slices) {
        const Vec3 d = Minus(s.position, v.origin);
        // Each slice's in-plane offset from the first slice, in pixels along the column and row
        // directions.
        v.shiftC.push_back(Dot(d, rowDir) / v.columnSpacing);
        v.shiftR.push_back(Dot(d, columnDir) / v.rowSpacing);
        lowC = std::min(lowC, v.shiftC.back()), highC = std::max(highC, v.shiftC.back());
        lowR = std::min(lowR, v.shiftR.back()), highR = std::max(highR, v.shiftR.back());
    }
    // A shift above kSheared keeps the shifts for every slice, and the reported growth is the full
    // spread of the shifts converted to millimetres.
    if (std::max({-lowC, highC, -lowR, highR}) > kSheared) {
        v.tiltCorrected = true;
        const std::string growth =
            GrowthText((highC - lowC) * v.columnSpacing, (highR - lowR) * v.rowSpacing);
        v.notes.push_back(growth.empty() ? "tilt corrected"
                                         : "tilt corrected; the planes grow by " + growth +
                                               " to keep every pixel");
    } else {
        v.shiftC.clear(), v.shiftR.clear();  // exact copies, not blurred ones
    }
    // The planes are bounded before anything is allocated for them.
    if (const std::string refusal = PlaneBoundsRefusal(v); !refusal.empty()) {
        out.refusal = refusal;
        return out;
    }
    // The count is multiplied in size_t, so columns times rows times slices does not overflow int
    // before it is compared.
    const std::size_t count = std::size_t(v.columns) * std::size_t(v.rows) * std::size_t(v.slices);
    if (count == 0 || count > kLargestVolume) {
        out.refusal = "The series is too large to be reformatted";
        return out;
    }
    // Places, shifts and spacings are already set, so CopySlices only has to fill the voxel
    // values.
    if (!CopySlices(series, slices, v)) {
        out.refusal = "Not enough memory for the volume of the series";
        return out;
    }
    // out.volume is set only here, so every refusal returns without a volume.
    out.volume = std::move(volume);
    return out;
}

}  // namespace corvane
