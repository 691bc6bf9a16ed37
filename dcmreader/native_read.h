#pragma once

#include <optional>
#include <string>

#include "dcmreader/dicom_content.h"

namespace dcmreader {

// Reads the most common kind of file in this process, without the helper:
// explicit VR little endian, one uncompressed monochrome frame, a well-formed
// element structure. Answers nothing for every other file, and for anything
// it is not certain to read exactly as the helper would; the caller then asks
// the helper. Never fails on a file: its checks bound every read.
std::optional<DicomContent> ReadNative(const std::string& path);

}  // namespace dcmreader
