/*
 * Decides how the images of one series follow those of another, and finds the follower image
 * nearest each leading image. The constructor picks the basis: first normals further apart than
 * the cosine threshold give OtherPlane, and missing positions give Index. Otherwise every image
 * gets a height along the leader's first normal, shifted by a user-chosen pair of images when
 * frames of reference differ. The follower's heights are then sorted with their indices. Match
 * looks up those sorted heights and accepts the nearest within half the wider slice step.
 */
#include "corvane/compare/slice_match.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "corvane/reformat/image_plane.h"

namespace corvane {
namespace {

// Normals closer than this (about 8°) make one plane: a gantry tilt or a
// slightly oblique prior still scrolls along.
constexpr double kSamePlaneCosine = 0.99;

// The typical step between neighbouring heights: their median; none for
// fewer than two distinct slices.
std::optional<double> TypicalStep(std::vector<double> heights) {
    // The copy is sorted so that neighbouring differences are steps; repeated heights (stacks) add
    // no step.
    std::sort(heights.begin(), heights.end());
    std::vector<double> steps;
    for (std::size_t i = 1; i < heights.size(); ++i)
        if (heights[i] - heights[i - 1] > 1e-6) steps.push_back(heights[i] - heights[i - 1]);
    if (steps.empty()) return std::nullopt;
    // nth_element places the median step (the upper middle for an even count) without sorting
    // everything: steps 5, 5 and 10 give 5.
    std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
    return steps[steps.size() / 2];
}

// Half a slice: of the series whose slices are further apart; a series of
// one slice counts its thickness.
double HalfSlice(const CTarnImageInfo& leader, const std::vector<double>& leaderHeights,
                 const CTarnImageInfo& follower, const std::vector<double>& followerHeights) {
    const double a = TypicalStep(leaderHeights).value_or(leader.spacing[2]);
    const double b = TypicalStep(followerHeights).value_or(follower.spacing[2]);
    const double step = std::max(a, b);
    // Leader step 3 and follower step 5 give 2.5. A zero, negative or non-finite step falls back
    // to 0.5.
    return std::isfinite(step) && step > 0 ? step / 2 : 0.5;
}

}  // namespace

std::vector<double> HeightsAlong(const CTarnImageInfo& series,
                                 const std::array<double, 3>& normal) {
    std::vector<double> heights;
    for (int i = 0; i < series.count; ++i) {
        const std::optional<ImagePlaneFrame> frame = PlaneOfImage(series, i);
        // One missing place or one tilted image empties the whole result, so the constructor falls
        // back to matching by number.
        if (!frame || std::fabs(Dot(frame->normal, normal)) < kSamePlaneCosine) return {};
        heights.push_back(Dot(frame->origin, normal));
    }
    return heights;
}

SliceMatcher::SliceMatcher(const CTarnImageInfo& leader, const CTarnImageInfo& follower,
                           std::optional<std::pair<int, int>> linedUp)
    : followerCount_(follower.count) {
    const std::optional<ImagePlaneFrame> first = PlaneOfImage(leader, 0);
    const std::optional<ImagePlaneFrame> other = PlaneOfImage(follower, 0);
    // Only the first images are compared here; HeightsAlong checks every image after this.
    if (first && other && std::fabs(Dot(first->normal, other->normal)) < kSamePlaneCosine) {
        basis_ = MatchBasis::OtherPlane;
        note_ = "The series lie in other planes: each shows where the other's slice cuts it";
        return;
    }
    // Both series are measured along the leader's first normal, so their heights are comparable.
    if (first) leaderHeights_ = HeightsAlong(leader, first->normal);
    const std::vector<double> heights =
        first ? HeightsAlong(follower, first->normal) : std::vector<double>();
    if (leaderHeights_.empty() || heights.empty()) {
        basis_ = MatchBasis::Index;
        note_ = "The images do not all say where they lie: linked by image number";
        leaderHeights_.clear();
        return;
    }
    double offset = 0.0;
    const bool oneFrame = !leader.frameOfReferenceUid.empty() &&
                          leader.frameOfReferenceUid == follower.frameOfReferenceUid;
    basis_ = oneFrame ? MatchBasis::Position : MatchBasis::LinedUp;
    if (!oneFrame) {
        std::pair<int, int> pair = linedUp.value_or(std::pair<int, int>(0, 0));
        // Picks out of range are clamped. A leader height of 40 and a follower height of 10 at the
        // picked images give an offset of 30, which is added to every follower height.
        pair.first = std::clamp(pair.first, 0, leader.count - 1);
        pair.second = std::clamp(pair.second, 0, follower.count - 1);
        offset = leaderHeights_[std::size_t(pair.first)] - heights[std::size_t(pair.second)];
        char sentence[160];
        std::snprintf(sentence, sizeof sentence,
                      "Other frames of reference: lined up with an offset of %.1f mm", offset);
        note_ = sentence;
    }
    for (std::size_t j = 0; j < heights.size(); ++j)
        followerHeights_.emplace_back(heights[j] + offset, int(j));
    std::sort(followerHeights_.begin(), followerHeights_.end());
    tolerance_ = HalfSlice(leader, leaderHeights_, follower, heights);
}

SliceMatch SliceMatcher::Match(int leaderImage) const {
    if (basis_ == MatchBasis::OtherPlane || leaderImage < 0) return {};
    // By number, leader image i shows follower image i if the follower has one.
    if (basis_ == MatchBasis::Index)
        return {leaderImage < followerCount_ ? leaderImage : -1, std::nullopt};
    if (std::size_t(leaderImage) >= leaderHeights_.size()) return {};
    const double h = leaderHeights_[std::size_t(leaderImage)];
    // The index -1 makes this the first entry at or above h, whatever its index.
    const auto above = std::lower_bound(followerHeights_.begin(), followerHeights_.end(),
                                        std::pair<double, int>(h, -1));
    // The nearest lies just above or just below; where several slices lie at
    // one height (stacks) or two are as near, the one first in the series.
    SliceMatch best;
    double bestDistance = INFINITY;
    const auto consider = [&](double height) {
        const double d = std::fabs(height - h);
        // Searching again for that height finds the lowest index at it, so stacked slices resolve
        // to the first in the series.
        const int first = std::lower_bound(followerHeights_.begin(), followerHeights_.end(),
                                           std::pair<double, int>(height, -1))
                              ->second;
        if (d < bestDistance || (d == bestDistance && first < best.image)) {
            bestDistance = d;
            best.image = first;
        }
    };
    if (above != followerHeights_.end()) consider(above->first);
    if (above != followerHeights_.begin()) consider((above - 1)->first);
    // The 1e-6 slack accepts a slice lying exactly half a step away despite rounding.
    if (best.image < 0 || bestDistance > tolerance_ + 1e-6) return {-1, std::nullopt};
    best.distance = bestDistance;
    return best;
}

}  // namespace corvane
