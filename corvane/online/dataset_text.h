#pragma once

#include <cstdint>
#include <string>

class DcmItem;
class DcmTagKey;

namespace corvane::online {

// An element's value as text, trailing padding dropped; empty when absent.
std::string TextOf(DcmItem& item, const DcmTagKey& key);

// The UIDs of a DICOM file and the size its pixels should have, read
// without its large values; empty strings when it is not one.
struct FileIdentity {
    std::string sopUid;
    std::string studyUid;
    std::string seriesUid;
    // Rows x columns x frames x samples x bytes a sample; 0 when the file
    // does not say.
    std::uint64_t declaredPixelBytes = 0;
    bool complete = false;  // the whole file was read without error
};
// A file still being written is read as far as it goes (its size
// declaration comes before its pixels).
FileIdentity IdentityOfFile(const std::string& path);

}  // namespace corvane::online
