/*
 * Converts the app's grey bitmaps and windowed images to Qt images, applies the viewer's contrast
 * gain to shown pictures, and writes pictures to disk. Each conversion copies row by row, because
 * a QImage's rows can be padded past the image width. When Qt cannot make the image, the null
 * image is answered.
 */
#include "corvane/app/grey_image.h"

#include <algorithm>
#include <cstring>

namespace corvane {

QImage ToQImage(const GreyBitmap& bitmap) {
    QImage image(bitmap.width, bitmap.height, QImage::Format_Indexed8);
    if (image.isNull()) return image;
    // A grey colour table in which index i shows as grey level i.
    QList<QRgb> table(256);
    for (int i = 0; i < 256; ++i) table[i] = qRgb(i, i, i);
    image.setColorTable(table);
    // Stored row r is image row r, which Qt draws r lines from the top.
    for (int r = 0; r < bitmap.height; ++r) {
        // Exactly width bytes per row, one byte per pixel, into the possibly padded Qt row.
        std::memcpy(image.scanLine(r), bitmap.Row(r), std::size_t(bitmap.width));
    }
    return image;
}

QImage ToQImage(const WindowedImage& shown) {
    const bool colour = shown.IsColour();
    QImage image(shown.columns, shown.rows,
                 colour ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
    if (image.isNull()) return image;
    const std::size_t columns = std::size_t(shown.columns);
    for (int r = 0; r < shown.rows; ++r) {
        if (colour) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
            // Source rows are packed, columns wide, so row r starts r times columns in.
            const std::uint32_t* source = shown.colour.data() + std::size_t(r) * columns;
            for (std::size_t c = 0; c < columns; ++c) line[c] = 0xFF000000u | source[c];
        } else {
            std::memcpy(image.scanLine(r), shown.grey.data() + std::size_t(r) * columns, columns);
        }
    }
    return image;
}

void ApplyGain(QImage& image, double gain) {
    std::uint8_t levels[256];
    for (int i = 0; i < 256; ++i) {
        // The offset of 0.255 lifts each level before the cast truncates. Gain 1.0 maps 100 to
        // 100.255, kept as 100; gain 1.5 maps 200 to 300.255, clamped to 255.
        levels[i] = std::uint8_t(std::clamp(double(i) * gain + 0.001 * 255.0, 0.0, 255.0));
    }
    if (image.format() == QImage::Format_Grayscale8) {
        for (int r = 0; r < image.height(); ++r) {
            std::uint8_t* line = image.scanLine(r);
            for (int c = 0; c < image.width(); ++c) line[c] = levels[line[c]];
        }
        return;
    }
    // Any other format, such as the indexed one from a bitmap, is first made RGB32, and each
    // channel then goes through the same table.
    image = image.convertToFormat(QImage::Format_RGB32);
    for (int r = 0; r < image.height(); ++r) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
        for (int c = 0; c < image.width(); ++c) {
            const QRgb p = line[c];
            line[c] = qRgb(levels[qRed(p)], levels[qGreen(p)], levels[qBlue(p)]);
        }
    }
}

bool SavePicture(const QImage& picture, const PictureFile& file) {
    // -1 asks Qt for its default quality in the formats other than JPEG.
    return picture.save(QString::fromStdString(file.path), PictureFormatName(file.format),
                        file.format == PictureFormat::Jpeg ? kJpegQuality : -1);
}

}  // namespace corvane
