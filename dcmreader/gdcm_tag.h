/*
 * Converts the program's tag type to GDCM's, copying group and element unchanged.
 */
#pragma once

#include <gdcmTag.h>

#include "common/dicom_tags/tags.h"

namespace dcmreader {

inline gdcm::Tag GdcmTag(tags::Tag tag) {
    return gdcm::Tag(tag.group, tag.element);
}

}  // namespace dcmreader
