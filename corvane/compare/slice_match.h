#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvane/catalogue/catalogue.h"

namespace corvane {

// How a linked viewer follows another: by position where both series lie in
// one frame of reference, by position lined up by the user across frames of
// reference, by image number where positions are absent, or not at all
// where the series lie in other planes (those show reference lines).
enum class MatchBasis { Position, LinedUp, Index, OtherPlane };

// The image of the following series that a linked step shows, and how far
// its slice lies from the leading image's along the leading normal.
struct SliceMatch {
    int image = -1;                  // -1: no image within half a slice
    std::optional<double> distance;  // mm; none when matched by number
};

// Which image of series `follower` lies nearest each image of series
// `leader`, along the leader's slice normal. Copies what it needs: the
// series may change after.
class SliceMatcher {
  public:
    // linedUp: images (leader, follower) the user put side by side; used
    // across frames of reference (else the first images line up).
    SliceMatcher(const CTarnImageInfo& leader, const CTarnImageInfo& follower,
                 std::optional<std::pair<int, int>> linedUp = std::nullopt);

    MatchBasis basis() const { return basis_; }
    // What a user is told about the link: empty for a link by position in
    // one frame of reference.
    const std::string& note() const { return note_; }
    // The follower's image for the leader's image (none for OtherPlane).
    SliceMatch Match(int leaderImage) const;
    // The follower's slice lies within this many mm of the leader's.
    double tolerance() const { return tolerance_; }

  private:
    MatchBasis basis_ = MatchBasis::Index;
    std::string note_;
    std::vector<double> leaderHeights_;
    std::vector<std::pair<double, int>> followerHeights_;  // sorted, offset applied
    int followerCount_ = 0;
    double tolerance_ = 0.0;
};

// Where each image lies along the normal of the series' first usable image;
// empty when any image has no usable place or lies in another plane.
std::vector<double> HeightsAlong(const CTarnImageInfo& series, const std::array<double, 3>& normal);

}  // namespace corvane
