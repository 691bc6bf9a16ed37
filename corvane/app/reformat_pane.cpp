/*
 * Draws one plane of the shared reformat volume and turns pointer input into changes of the shared
 * state or of this pane's own zoom and pan. The plane's grey picture is cached and rebuilt only
 * when its index, slab, mode or shown window changes. PictureRect places that picture in the
 * widget, and WidgetPointOf and PatientAt convert between widget points and patient positions
 * through the grid. Shared-state changes go through the callback so that every pane repaints; zoom
 * and pan repaint only this pane.
 */
#include "corvane/app/reformat_pane.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

#include "corvane/reformat/split_work.h"

namespace corvane {
namespace {

const QColor kCross = QColor::fromRgb(0x00, 0xC0, 0xFF);
const QColor kText = QColor::fromRgb(0xFF, 0xFF, 0x00);

QString Millimetres(double v) {
    return QString::number(v, 'f', 1);
}

}  // namespace

ReformatPane::ReformatPane(PlaneKind kind, ReformatState& state, std::function<void()> changed,
                           QWidget* parent)
    : QWidget(parent),
      m_kind(kind),
      m_state(state),
      m_changed(std::move(changed)),
      m_grid(GridOf(*state.volume, kind)) {
    setObjectName(PlaneName(kind));
    setMinimumSize(160, 160);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(
        "Left: move the crosshair; wheel: step the plane; right drag: zoom; Ctrl + left "
        "drag: pan; middle drag: window");
}

double ReformatPane::PlaneIndex() const {
    double x = 0, y = 0, i = 0;
    m_grid.Locate(m_state.cross, x, y, i);
    // The crosshair's fractional plane index is rounded and kept in range: with 40 planes, 3.6
    // gives 4 and -2 gives 0.
    return std::clamp(std::round(i), 0.0, double(m_grid.count - 1));
}

const QImage& ReformatPane::Picture() {
    const PictureMadeOf now{PlaneIndex(), m_state.slab, m_state.mode, m_state.Shown()};
    // Zoom and pan are not part of the key, so changing them only rescales the cached picture.
    if (m_picture.isNull() || !(now == m_pictureOf)) {
        const PlaneImage plane = Reformat(*m_state.volume, m_grid, now.index, now.slab, now.mode);
        // Kept in the painter's own format: a grey picture would be converted
        // again at every draw.
        m_picture = QImage(plane.width, plane.height, QImage::Format_RGB32);
        // The lines found here: asking the image for them from several
        // threads would touch its bookkeeping from each.
        uchar* const bits = m_picture.bits();
        const qsizetype stride = m_picture.bytesPerLine();
        // The rows are split into ranges that run across cores; each range writes only its own
        // rows of bits, so no two ranges touch the same pixels.
        SplitAcrossCores(plane.height, 64, [&](int firstRow, int endRow) {
            for (int y = firstRow; y < endRow; ++y) {
                auto* line = reinterpret_cast<QRgb*>(bits + y * stride);
                for (int x = 0; x < plane.width; ++x) {
                    const float v =
                        plane.values[std::size_t(y) * std::size_t(plane.width) + std::size_t(x)];
                    const int grey = PlaneGrey(now.window, v);
                    line[x] = qRgb(grey, grey, grey);
                }
            }
        });
        m_pictureOf = now;
    }
    return m_picture;
}

// The plane fitted in the pane with its square millimetre pixels, zoomed and panned.
QRectF ReformatPane::PictureRect() const {
    // For example, a 400x300 pane and a 200x100 grid give fit = min(2, 3) = 2, so at zoom 1 the
    // picture is 400x200 with its top-left corner at (0, 50).
    const double fit = std::min(width() / double(m_grid.width), height() / double(m_grid.height));
    const double scale = fit * m_zoom;
    const QSizeF size(m_grid.width * scale, m_grid.height * scale);
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + m_pan;
    return QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
}

QPointF ReformatPane::WidgetPointOf(const Vec3& patient) const {
    double x = 0, y = 0, i = 0;
    m_grid.Locate(patient, x, y, i);
    const QRectF r = PictureRect();
    const double scale = r.width() / m_grid.width;
    // Adding 0.5 puts the point at the centre of grid pixel x, y; PatientAt below undoes this same
    // mapping.
    return {r.left() + (x + 0.5) * scale, r.top() + (y + 0.5) * scale};
}

Vec3 ReformatPane::PatientAt(QPointF at) const {
    const QRectF r = PictureRect();
    const double scale = r.width() / m_grid.width;
    // The position found always lies on the plane currently shown.
    return m_grid.At((at.x() - r.left()) / scale - 0.5, (at.y() - r.top()) / scale - 0.5,
                     PlaneIndex());
}

void ReformatPane::Draw(QPainter& painter) {
    painter.fillRect(rect(), Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Smoothing applies whenever the picture is scaled to fit the rect.
    painter.drawImage(PictureRect(), Picture());
    const QPointF cross = WidgetPointOf(m_state.cross);
    painter.setPen(QPen(kCross, 1));
    // The crosshair lines span the whole pane, not only the picture.
    painter.drawLine(QPointF(0, cross.y()), QPointF(width(), cross.y()));
    painter.drawLine(QPointF(cross.x(), 0), QPointF(cross.x(), height()));
    painter.setPen(kText);
    QFont font = painter.font();
    font.setPixelSize(14);
    font.setBold(true);
    painter.setFont(font);
    const EdgeLetters letters = EdgeLettersOf(m_kind);
    const int h = height(), w = width();
    painter.drawText(QRect(4, 0, 20, h), Qt::AlignVCenter | Qt::AlignLeft,
                     QString::fromStdString(letters.left));
    painter.drawText(QRect(w - 24, 0, 20, h), Qt::AlignVCenter | Qt::AlignRight,
                     QString::fromStdString(letters.right));
    painter.drawText(QRect(0, 2, w, 20), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(letters.top));
    painter.drawText(QRect(0, h - 22, w, 20), Qt::AlignHCenter | Qt::AlignBottom,
                     QString::fromStdString(letters.bottom));
    font.setBold(false);
    font.setPixelSize(12);
    painter.setFont(font);
    const Vec3& c = m_state.cross;
    const float value = m_state.volume->Sample(c);
    QString text = QString("%1  %2/%3\nX %4  Y %5  Z %6 mm")
                       .arg(QString(PlaneName(m_kind)))
                       .arg(int(PlaneIndex()) + 1)
                       .arg(m_grid.count)
                       .arg(Millimetres(c[0]), Millimetres(c[1]), Millimetres(c[2]));
    // A NaN sample is left out of the text.
    if (!std::isnan(value))
        text += QString("\n%1 %2")
                    .arg(double(value), 0, 'f', 1)
                    .arg(QString::fromStdString(m_state.volume->units));
    const VoiWindow shown = m_state.Shown();
    text += m_state.scaled
                ? QString("\nScaled")
                : QString("\nW %1  C %2").arg(shown.width, 0, 'f', 0).arg(shown.centre, 0, 'f', 0);
    if (m_state.slab > 0)
        text +=
            QString("\nSlab %1 mm %2").arg(m_state.slab, 0, 'f', 1).arg(SlabModeName(m_state.mode));
    // The text box sits between the left and right edge letters.
    painter.drawText(QRect(26, 4, w - 52, 96), Qt::AlignLeft | Qt::AlignTop, text);
}

QImage ReformatPane::Shown() {
    // The image is the pane's size, so a saved picture matches what is on screen.
    QImage shown(size(), QImage::Format_RGB32);
    QPainter painter(&shown);
    Draw(painter);
    return shown;
}

void ReformatPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Draw(painter);
}

void ReformatPane::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    // The drag's start point, zoom, pan and window are kept so that moves apply offsets from them
    // instead of accumulating.
    m_dragging = event->button();
    m_dragStart = event->position().toPoint();
    // Ctrl with the left button pans instead of moving the crosshair.
    m_panning = m_dragging == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier);
    m_zoomAtStart = m_zoom;
    m_panAtStart = m_pan;
    m_windowAtStart = m_state.Shown();
    if (m_dragging == Qt::LeftButton && !m_panning) {
        m_state.cross = PatientAt(event->position());
        m_changed();
    }
}

void ReformatPane::mouseMoveEvent(QMouseEvent* event) {
    const QPoint moved = event->position().toPoint() - m_dragStart;
    if (m_dragging == Qt::LeftButton && !m_panning) {
        m_state.cross = PatientAt(event->position());
        m_changed();
    } else if (m_panning) {
        m_pan = m_panAtStart + moved;
        update();
    } else if (m_dragging == Qt::RightButton) {
        // Each 100 pixels to the right adds 1 to the zoom. The zoom never goes below 1, and at 1
        // the pan is reset so the picture sits centred again.
        m_zoom = std::max(1.0, m_zoomAtStart + 0.01 * moved.x());
        if (m_zoom == 1.0) m_pan = {0, 0};
        update();
    } else if (m_dragging == Qt::MiddleButton) {
        // As in the viewer: across multiplies the width, down raises the centre.
        VoiWindow w = m_windowAtStart;
        // For example, dragging 200 pixels right multiplies the width by e (about 2.72), and 256
        // pixels down raises the centre by one starting width. The width never falls below 1.
        w.width = std::max(m_windowAtStart.width * std::exp(moved.x() / 200.0), 1.0);
        w.centre = m_windowAtStart.centre + moved.y() * m_windowAtStart.width / 256.0;
        // A window that is not usable is discarded, but the change callback still runs.
        if (w.Usable()) m_state.window = w, m_state.scaled = false;
        m_changed();
    }
}

void ReformatPane::mouseReleaseEvent(QMouseEvent*) {
    // With no button recorded, later moves match no branch of mouseMoveEvent.
    m_dragging = Qt::NoButton;
    m_panning = false;
}

void ReformatPane::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    // Wheel events with only a horizontal part do nothing.
    if (delta == 0) return;
    const double index =
        std::clamp(PlaneIndex() + (delta < 0 ? 1 : -1), 0.0, double(m_grid.count - 1));
    double x = 0, y = 0, i = 0;
    m_grid.Locate(m_state.cross, x, y, i);
    // The crosshair keeps its position within the plane and moves only to the new plane index.
    m_state.cross = m_grid.At(x, y, index);
    m_changed();
}

}  // namespace corvane
