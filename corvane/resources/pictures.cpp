/*
 * Draws Corvane's pictures with QPainter at run time instead of loading them. ResourceBitmap sends
 * the program icon and the About picture to their own painters and every other id to Button, which
 * paints onto an opaque 32 x 32 background; an id with no case gets the bare background.
 * NamedPicture draws the named pictures on transparent ARGB images and returns a null QImage for
 * any other name.
 */
#include "corvane/resources/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "corvane/resources/resource_ids.h"

namespace corvane {
namespace {

// RGB32 has no alpha channel, so the fill colour is the whole background, and the button bitmaps
// rely on that for their black key colour.
QImage Blank(int width, int height, QColor fill) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

// With no pen only the brush fills the triangle, so its edges are the same colour as its body; the
// pen and brush stay set on p afterwards.
void Triangle(QPainter& p, QPointF a, QPointF b, QPointF c, QColor colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(QPolygonF({a, b, c}));
}

// Black is the transparent colour of the button bitmaps, so nothing drawn
// on them is pure black.
const QColor kInk(40, 90, 160);

// A diskette: a body with one cut corner, the metal shutter with its window
// at the top and a ruled paper label below; it still reads as one at 16 pixels.
void Floppy(QPainter& p) {
    // Coordinates are on the 32 x 32 button grid: the body runs from x 4 to 29, and its top right
    // corner is cut from (24, 3) to (29, 8).
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawPolygon(QPolygonF(
        {QPointF(4, 3), QPointF(24, 3), QPointF(29, 8), QPointF(29, 29), QPointF(4, 29)}));
    p.setBrush(QColor(200, 205, 215));
    p.drawRect(QRectF(9, 3, 13, 10));
    p.setBrush(kInk);
    p.drawRect(QRectF(17, 5, 3, 6));
    p.setBrush(QColor(250, 250, 250));
    p.drawRoundedRect(QRectF(8, 17, 17, 12), 1.5, 1.5);
    p.setPen(QPen(QColor(150, 180, 220), 1));
    p.drawLine(QPointF(10, 21), QPointF(23, 21));
    p.drawLine(QPointF(10, 25), QPointF(23, 25));
}

QImage Button(int id) {
    // Every button but the search one starts black, which is read as transparent; the search
    // bitmap starts white instead.
    QImage image = Blank(32, 32, id == kBitmapSearch ? Qt::white : Qt::black);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    switch (id) {
        case kBitmapPlay:
            Triangle(p, {9, 6}, {9, 26}, {26, 16}, QColor(40, 150, 60));
            break;
        case kBitmapPause:
            p.fillRect(QRectF(9, 7, 5, 18), kInk);
            p.fillRect(QRectF(18, 7, 5, 18), kInk);
            break;
        case kBitmapPrevious:
            // The second triangle's point touches the first one's base at x 16, so the double
            // arrow spans x 5 to 27, 22 pixels.
            Triangle(p, {16, 8}, {16, 24}, {5, 16}, kInk);
            Triangle(p, {27, 8}, {27, 24}, {16, 16}, kInk);
            break;
        case kBitmapNext:
            Triangle(p, {5, 8}, {5, 24}, {16, 16}, kInk);
            Triangle(p, {16, 8}, {16, 24}, {27, 16}, kInk);
            break;
        case kBitmapSave:
            Floppy(p);
            break;
        case kBitmapClear:
            p.setPen(QPen(QColor(200, 40, 40), 4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8, 8), QPointF(24, 24));
            p.drawLine(QPointF(24, 8), QPointF(8, 24));
            break;
        case kBitmapSearch:
            p.setPen(QPen(kInk, 3));
            p.drawEllipse(QPointF(13, 13), 7, 7);
            p.setPen(QPen(kInk, 4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(18, 18), QPointF(27, 27));
            break;
        default:
            break;
    }
    return image;
}

// Only the rounded square shows on the transparent fill; the light ellipse with the smaller dark
// one over it leaves a light ring 5 pixels wide.
QImage Icon() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(30, 60, 110));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    p.setBrush(QColor(230, 230, 230));
    p.drawEllipse(QPointF(16, 16), 10, 12);
    p.setBrush(QColor(30, 60, 110));
    p.drawEllipse(QPointF(16, 16), 5, 7);
    return image;
}

QImage AboutPicture() {
    QImage image(512, 108, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 512, 108);
    sky.setColorAt(0, QColor(20, 40, 80));
    sky.setColorAt(1, QColor(60, 110, 170));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    // Each ring grows by 12 x 9 pixels of radius and 25 of alpha: the innermost is 12 x 9 at alpha
    // 40, the outermost 72 x 54 at 165.
    for (int i = 0; i < 6; ++i) {
        p.setPen(QPen(QColor(255, 255, 255, 40 + 25 * i), 2));
        p.drawEllipse(QPointF(430, 54), 12.0 + 12 * i, 9.0 + 9 * i);
    }
    p.drawImage(QRectF(24, 22, 64, 64), Icon());
    return image;
}

}  // namespace

QImage ResourceBitmap(int id) {
    if (id == kIconProgram) return Icon();
    if (id == kBitmapAbout) return AboutPicture();
    return Button(id);
}

QImage NamedPicture(const QString& name) {
    // Both dots share one drawing and differ only in fill: a circle with a white outline and a
    // white plus across its middle.
    if (name == "green.png" || name == "red.png") {
        QImage image(20, 20, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(name == "green.png" ? QColor(40, 200, 70) : QColor(220, 50, 40));
        p.setPen(QPen(Qt::white, 1.5));
        p.drawEllipse(QRectF(1.5, 1.5, 17, 17));
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(10, 5), QPointF(10, 15));
        p.drawLine(QPointF(5, 10), QPointF(15, 10));
        return image;
    }
    if (name == "noimage.png") {
        QImage image(128, 128, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(90, 90, 110), 6));
        p.setBrush(QColor(235, 235, 245));
        p.drawRoundedRect(QRectF(10, 22, 108, 84), 8, 8);
        p.drawEllipse(QPointF(44, 52), 10, 10);
        p.setBrush(QColor(90, 90, 110));
        p.drawPolygon(QPolygonF({QPointF(22, 96), QPointF(56, 62), QPointF(76, 82), QPointF(88, 70),
                                 QPointF(108, 96)}));
        // The red diagonal comes last, so it crosses the framed picture from corner to corner.
        p.setPen(QPen(QColor(200, 40, 40), 8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 16), QPointF(112, 112));
        return image;
    }
    if (name == "i.png") {
        QImage image(24, 24, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(40, 110, 200, 220));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(1, 1, 22, 22));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(12, 7), 2, 2);
        p.drawRect(QRectF(10.5, 10, 3, 9));
        return image;
    }
    return QImage();
}

}  // namespace corvane
