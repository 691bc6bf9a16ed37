#pragma once

#include <QImage>

#include "imaging/grey_bitmap.h"

namespace corvane {

// The bitmap as an upright indexed Qt image: image row 0 at the top.
QImage ToQImage(const GreyBitmap& bitmap);

}  // namespace corvane
