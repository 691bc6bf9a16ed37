// The local database's sidecar: any file is read or refused, never more
// than its bounded size, and what is read is bounded too.
#include "corvane/export/xv_sidecar.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<corvane::XvSidecar> sidecar =
        corvane::ReadXvSidecar(fuzzing::WriteInput(data, size));
    // Every header row takes a line of the file at least.
    if (sidecar && sidecar->header.size() > size) __builtin_trap();
    return 0;
}
