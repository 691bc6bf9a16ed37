// Presentation states a scan finds: any file is read as one or refused, and
// a state never names more images than its file has bytes.
#include "corvane/share/presentation_state.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<corvane::StateSummary> state =
        corvane::ReadStateSummary(fuzzing::WriteInput(data, size));
    if (state && state->images.size() > size) __builtin_trap();
    return 0;
}
