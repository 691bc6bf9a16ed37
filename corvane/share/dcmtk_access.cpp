/*
 * Thin wrappers over DCMTK: silencing its logger once, loading a file without letting exceptions
 * escape, and reading an attribute as text.
 */
#include "corvane/share/dcmtk_access.h"

#include <dcmtk/oflog/oflog.h>

#include <exception>

namespace corvane {

void QuietDcmtk() {
    // The static's initializer runs on the first call only, so later calls configure nothing.
    static const bool quiet = [] {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        return true;
    }();
    (void)quiet;
}

bool LoadDicom(DcmFileFormat& file, const std::string& path, Uint32 maxReadLength) {
    try {
        return file.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, maxReadLength).good();
    } catch (const std::exception&) {
        return false;
    }
}

std::string TextOf(DcmItem& item, const DcmTagKey& tag) {
    OFString value;
    item.findAndGetOFStringArray(tag, value);
    return value.c_str();
}

}  // namespace corvane
