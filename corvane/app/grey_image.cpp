#include "app/grey_image.h"

#include <cstring>

namespace corvane {

QImage ToQImage(const GreyBitmap& bitmap) {
    QImage image(bitmap.width, bitmap.height, QImage::Format_Indexed8);
    if (image.isNull()) return image;
    QList<QRgb> table(256);
    for (int i = 0; i < 256; ++i) table[i] = qRgb(i, i, i);
    image.setColorTable(table);
    // Stored row r is image row r, which Qt draws r lines from the top.
    for (int r = 0; r < bitmap.height; ++r) {
        std::memcpy(image.scanLine(r), bitmap.Row(r), std::size_t(bitmap.width));
    }
    return image;
}

}  // namespace corvane
