#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dcmreader/dicom_content.h"

namespace dcmreader {

// Reads a file with GDCM: its attributes, and its pixels widened into room
// from allocate. GDCM may abort or crash on a damaged file, so this runs in
// the reader helper process, never in the program itself.
//
// Once the file's structure has been checked, limitMemory (when given) hears
// how many bytes the parse may need at most: a multiple of the file's size
// and of the image its header describes, so that a length GDCM reads
// differently from the check cannot make it allocate gigabytes.
using MemoryLimit = std::function<void(std::uint64_t bytes)>;
DicomContent ParseWithGdcm(const std::string& path, const PixelAllocator& allocate,
                           const MemoryLimit& limitMemory = {});

}  // namespace dcmreader
