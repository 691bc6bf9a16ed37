#pragma once

#include <optional>

#include "corvane/imaging/slice_step.h"

namespace corvane {

// The slice step a key asks for: Up and Left go back, Down and Right on (as
// the wheel turned towards the user does), Page Up and Page Down a page,
// Home and End to either end.
std::optional<SliceStep> SliceStepOfKey(int qtKey);

}  // namespace corvane
