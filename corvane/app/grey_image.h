#pragma once

#include <QImage>

#include "corvane/catalogue/series_display.h"
#include "corvane/export/picture_file.h"
#include "corvane/imaging/grey_bitmap.h"

namespace corvane {

// The bitmap as an upright indexed Qt image: image row 0 at the top.
QImage ToQImage(const GreyBitmap& bitmap);

// A windowed image as an upright Qt image: grey, or colour.
QImage ToQImage(const WindowedImage& shown);

// The viewer's contrast gain on a shown picture's grey levels (each colour
// channel of a colour picture): level x gain, a little rounded up, within
// 0 .. 255.
void ApplyGain(QImage& image, double gain);

// Writes a picture in the file's format; false when it cannot be written.
bool SavePicture(const QImage& picture, const PictureFile& file);

}  // namespace corvane
