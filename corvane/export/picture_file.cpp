/*
 * Picks a picture format from the ending of a chosen name: ".png", ".jpg" and ".jpeg" keep the
 * name as it is, and any other name becomes BMP, with ".bmp" added when it is missing.
 */
#include "corvane/export/picture_file.h"

#include <cctype>

#include "corvane/export/bmp_export.h"

namespace corvane {
namespace {

bool EndsWith(const std::string& path, const std::string& tail) {
    // The name must be longer than the ending, and only the name is lowered, so endings are given
    // in lower case; "Scan.JPEG" is JPEG.
    if (path.size() <= tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - tail.size() + i])) !=
            tail[i])
            return false;
    return true;
}

}  // namespace

PictureFile PictureFileOf(const std::string& chosen) {
    if (EndsWith(chosen, ".png")) return {chosen, PictureFormat::Png};
    if (EndsWith(chosen, ".jpg") || EndsWith(chosen, ".jpeg")) return {chosen, PictureFormat::Jpeg};
    return {WithBmpExtension(chosen), PictureFormat::Bmp};
}

const char* PictureFormatName(PictureFormat format) {
    switch (format) {
        case PictureFormat::Png:
            return "PNG";
        case PictureFormat::Jpeg:
            return "JPEG";
        case PictureFormat::Bmp:
            break;
    }
    // Also reached for any value outside the three named cases.
    return "BMP";
}

}  // namespace corvane
