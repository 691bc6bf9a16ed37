#include "corvane/online/dataset_text.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

namespace corvane::online {

std::string TextOf(DcmItem& item, const DcmTagKey& key) {
    OFString value;
    if (item.findAndGetOFStringArray(key, value).bad()) return std::string();
    std::string text = value.c_str();
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

FileIdentity IdentityOfFile(const std::string& path) {
    DcmFileFormat file;
    // Values longer than this stay on disk: pixels are never read here.
    constexpr Uint32 kMaxValueRead = 4096;
    if (file.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, kMaxValueRead).bad()) return {};
    DcmDataset& dataset = *file.getDataset();
    return {TextOf(dataset, DCM_SOPInstanceUID), TextOf(dataset, DCM_StudyInstanceUID)};
}

}  // namespace corvane::online
