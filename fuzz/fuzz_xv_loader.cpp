// The local database loader: any file either loads whole, with one block per
// image, or gives an error and nothing.
#include "corvane/export/xv_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvane::XvContent content;
    const std::string error = corvane::ReadXvFile(fuzzing::WriteInput(data, size), content);
    if (error.empty() !=
        (content.blocks.size() == std::size_t(content.images) && content.images > 0)) {
        __builtin_trap();
    }
    return 0;
}
