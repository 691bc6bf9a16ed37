#pragma once

#include <string>

#include "dcmreader/dicom_content.h"

namespace dcmreader {

// Reads a file with GDCM: its attributes, and its pixels widened into room
// from allocate. GDCM may abort or crash on a damaged file, so this runs in
// the reader helper process, never in the program itself.
DicomContent ParseWithGdcm(const std::string& path, const PixelAllocator& allocate);

}  // namespace dcmreader
