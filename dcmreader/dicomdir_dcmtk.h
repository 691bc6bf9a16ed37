#pragma once

#include <string>

#include "dcmreader/dicomdir_records.h"

namespace dcmreader {

// Reads the index with DCMTK, which takes what it can of a damaged or
// truncated file and of every encoding, at the cost of holding all its
// records as objects.
DicomdirContent LoadDicomdirWithDcmtk(const std::string& path);

}  // namespace dcmreader
