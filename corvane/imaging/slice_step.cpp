/*
 * Turns a navigation key into the index of the image to show, clamped to the series.
 */
#include "corvane/imaging/slice_step.h"

#include <algorithm>

namespace corvane {

int SteppedSlice(int current, int count, SliceStep step) {
    // An empty series gives 0, and std::clamp would otherwise get an upper bound below 0.
    if (count <= 0) return 0;
    int next = current;
    switch (step) {
        case SliceStep::Previous:
            next = current - 1;
            break;
        case SliceStep::Next:
            next = current + 1;
            break;
        case SliceStep::PageBack:
            next = current - kSlicePage;
            break;
        case SliceStep::PageForward:
            next = current + kSlicePage;
            break;
        case SliceStep::First:
            next = 0;
            break;
        case SliceStep::Last:
            next = count - 1;
            break;
    }
    // Current 5 with PageBack gives -5, clamped to 0; 95 of 100 with PageForward gives 105,
    // clamped to 99.
    return std::clamp(next, 0, count - 1);
}

}  // namespace corvane
