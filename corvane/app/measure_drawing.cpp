/*
 * Draws measurement outlines and their text labels onto the viewer's canvas. `DrawMeasurements`
 * maps each measurement's image points to canvas points and strokes its shape. It then asks
 * `MeasureCache` for the result and renders the result's lines through `MeasureLabels`, which
 * keeps one image per distinct text. `PlaceLabel` moves each label down until it clears those
 * drawn before it in the same redraw.
 */
#include "corvane/app/measure_drawing.h"

#include <QPainterPath>
#include <algorithm>

namespace corvane {
namespace {

const QColor kLine = QColor::fromRgb(0x00, 0xFF, 0x60);
const QColor kSelected = QColor::fromRgb(0xFF, 0xA0, 0x00);

QPointF OnCanvas(const CTarnImageView& view, int rows, ImagePoint p) {
    double x = 0, y = 0;
    CanvasPointOf(view, rows, p, x, y);
    return {x, y};
}

}  // namespace

// The lines on a dark veil, so they read on any picture.
const QImage& MeasureLabels::Of(const std::vector<std::string>& lines) {
    QString text;
    for (const std::string& line : lines)
        text += (text.isEmpty() ? "" : "\n") + QString::fromStdString(line);
    // The joined text is the key, so measurements with the same readout share one image.
    const auto found = drawn_.constFind(text);
    if (found != drawn_.constEnd()) return *found;
    if (drawn_.size() > 512) drawn_.clear();  // a long drag makes a label per step
    QFont font("Sans", 10);
    font.setPixelSize(13);
    const QRect box = QFontMetrics(font)
                          .boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignLeft, text)
                          .adjusted(0, 0, 4, 0);
    QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
    QColor veil(Qt::black);
    veil.setAlphaF(0.6f);
    image.fill(veil);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(kLine);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    painter.end();
    // The returned reference points into the cache, so it is used before the next call, which may
    // clear it.
    return *drawn_.insert(text, image);
}

QRectF PlaceLabel(QRectF wanted, const std::vector<QRectF>& placed) {
    // Each move clears one label, so as many moves as labels clear them all.
    for (std::size_t moves = 0; moves <= placed.size(); ++moves) {
        const auto covered = std::find_if(placed.begin(), placed.end(), [&](const QRectF& other) {
            return other.intersects(wanted);
        });
        if (covered == placed.end()) break;
        wanted.moveTop(covered->bottom() + 2);
    }
    return wanted;
}

void DrawMeasurements(QPainter& painter, const CTarnImageView& view, int rows,
                      const std::vector<Measurement>& measurements, const ModalityImage& pixels,
                      int selected, MeasureLabels& labels, MeasureCache& results) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    std::vector<QRectF> placed;
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        const Measurement& m = measurements[i];
        // A measurement with no points has nothing to draw and gets no label.
        if (m.points.empty()) continue;
        painter.setPen(QPen(int(i) == selected ? kSelected : kLine, 1));
        painter.setBrush(Qt::NoBrush);
        std::vector<QPointF> p;
        for (const ImagePoint& q : m.points) p.push_back(OnCanvas(view, rows, q));
        switch (m.kind) {
            case MeasureKind::Ellipse:
                // The first point is the centre and the second gives the two radii: centre (10,10)
                // and point (16,14) draw radii 6 and 4.
                if (p.size() >= 2) {
                    const double rx = std::abs(p[1].x() - p[0].x());
                    const double ry = std::abs(p[1].y() - p[0].y());
                    painter.drawEllipse(p[0], rx, ry);
                }
                break;
            case MeasureKind::Rectangle:
                // Normalized so that a second point above or left of the first still gives a
                // positive-size rectangle.
                if (p.size() >= 2) painter.drawRect(QRectF(p[0], p[1]).normalized());
                break;
            case MeasureKind::Polygon:
                painter.drawPolygon(p.data(), int(p.size()));
                break;
            default:
                // Every other kind, `Angle` included, is an open polyline through its points.
                painter.drawPolyline(p.data(), int(p.size()));
                // Ends and vertex as small squares: cheap to draw, easy to grab.
                for (const QPointF& q : p)
                    painter.drawRect(QRectF(q - QPointF(2.5, 2.5), QSizeF(5, 5)));
                break;
        }
        // An angle with fewer than three points is drawn but gets no label.
        if (m.kind == MeasureKind::Angle && m.points.size() < 3) continue;
        const MeasureResult& result = results.Of(pixels, m);
        QPointF at = p.back() + QPointF(8, 4);
        if (IsRegion(m.kind)) {
            // Beside the region's right edge, level with its top.
            double right = -1e18, top = 1e18;
            // Right and top are found among the mapped canvas points, not the image points, since
            // the label sits beside the region as it appears on the canvas.
            for (const ImagePoint& q : Extent(m)) {
                const QPointF corner = OnCanvas(view, rows, q);
                right = std::max(right, corner.x()), top = std::min(top, corner.y());
            }
            at = QPointF(right + 8, top);
        }
        const QImage& label = labels.Of(MeasureLabel(result));
        placed.push_back(PlaceLabel(QRectF(at, QSizeF(label.size())), placed));
        painter.drawImage(placed.back().topLeft(), label);
    }
    painter.restore();
}

}  // namespace corvane
