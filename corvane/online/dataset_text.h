#pragma once

#include <string>

class DcmItem;
class DcmTagKey;

namespace corvane::online {

// An element's value as text, trailing padding dropped; empty when absent.
std::string TextOf(DcmItem& item, const DcmTagKey& key);

// The SOP Instance and Study Instance UIDs of a DICOM file, read without
// its large values; empty strings when it is not one.
struct FileIdentity {
    std::string sopUid;
    std::string studyUid;
};
FileIdentity IdentityOfFile(const std::string& path);

}  // namespace corvane::online
