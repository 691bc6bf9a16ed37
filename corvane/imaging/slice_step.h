#pragma once

namespace corvane {

// The ways a key steps through a series' images.
enum class SliceStep { Previous, Next, PageBack, PageForward, First, Last };

// A page of images: how far Page Up and Page Down go.
constexpr int kSlicePage = 10;

// The image a step leads to from current in a series of count images; it
// stops at both ends.
int SteppedSlice(int current, int count, SliceStep step);

}  // namespace corvane
