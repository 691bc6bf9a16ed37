// The in-process reader against the helper's parser, run in the helper as
// the program runs it: whatever the in-process reader accepts, the helper
// must read to the same frames and samples (or refuse, or die: the helper
// exists because GDCM may abort). The length pre-check runs on every input.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "dcmreader/isolated_reader.h"
#include "dcmreader/length_guard.h"
#include "dcmreader/native_read.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const auto here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    dcmreader::SetHelperProgram((here.parent_path() / "bin" / dcmreader::kHelperName).string());
    dcmreader::SetHelperTimeLimit(std::chrono::seconds(5));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzzing::WriteInput(data, size);
    dcmreader::CheckElementLengths(path);
    const std::optional<dcmreader::DicomContent> native = dcmreader::ReadNative(path);
    if (!native || !native->error.empty()) return 0;

    const dcmreader::DicomContent oracle = dcmreader::ReadIsolated(path);
    if (!oracle.error.empty()) return 0;
    if (oracle.frames != native->frames || oracle.pixelsPerFrame != native->pixelsPerFrame) {
        std::abort();
    }
    for (std::size_t f = 0; f < std::size_t(native->frames); ++f) {
        if (std::memcmp(native->framePixels[f].get(), oracle.framePixels[f].get(),
                        native->pixelsPerFrame * 4) != 0) {
            std::abort();
        }
    }
    return 0;
}
