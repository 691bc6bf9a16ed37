#pragma once

#include <QImage>
#include <QString>

namespace corvane {

// Corvane's pictures, drawn rather than stored: the 32 x 32 button bitmaps,
// the About picture (512 x 108) and the program icon, by resource id.
QImage ResourceBitmap(int id);

// The pictures kept as files under "res": "green.png", "red.png",
// "noimage.png" and "i.png".
QImage NamedPicture(const QString& name);

}  // namespace corvane
