// The disc index: any file is read or refused with an error, and a record
// never names more components than its file has bytes.
#include "dcmreader/dicomdir_records.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const dcmreader::DicomdirContent content =
        dcmreader::ParseDicomdir(fuzzing::WriteInput(data, size));
    if (!content.error.empty() && !content.records.empty()) __builtin_trap();
    for (const dcmreader::DirectoryRecord& record : content.records)
        if (record.fileId.size() > size) __builtin_trap();
    return 0;
}
