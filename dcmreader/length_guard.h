#pragma once

#include <string>

namespace dcmreader {

// What a quick walk over a file's element headers found.
struct LengthCheck {
    bool fits = true;       // no element claims more bytes than the file holds
    std::string syntaxUid;  // transfer syntax of the file meta header, if any
};

// Walks the element structure of a DICOM file (mapped, read once) without
// reading values, so that a few hundred bytes that claim gigabytes are
// refused before anything is allocated for them. Deflated data sets are
// inflated and walked too.
LengthCheck CheckElementLengths(const std::string& path);

}  // namespace dcmreader
