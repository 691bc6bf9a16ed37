/*
 * A push button drawn entirely by hand. SetBitmapPicture builds a picture with one colour made
 * transparent, plus a greyed copy for the disabled state. With the flat look, hovering sets
 * m_bHot, which paintEvent draws as a raised edge; pressing draws a sunken edge and shifts the
 * picture and text. LeaveHover clears the hot state on leaving, on losing focus, on window
 * deactivation and on disabling.
 */
#include "corvane/controls/button_st.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QStyleOption>

namespace corvane {

CButtonST::CButtonST(QWidget* parent) : QAbstractButton(parent) {
    // Hover tracking is turned on, and the button takes focus by tab and by click.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
}

void CButtonST::SetBitmapPicture(const QImage& bitmap, QColor transparentColour) {
    QImage masked = bitmap.convertToFormat(QImage::Format_ARGB32);
    // Alpha is masked off, so only RGB values are compared with the key colour.
    const QRgb key = transparentColour.rgb() & 0xFFFFFF;
    for (int y = 0; y < masked.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(masked.scanLine(y));
        for (int x = 0; x < masked.width(); ++x) {
            // Matching pixels become fully transparent.
            if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
        }
    }
    m_picture = QPixmap::fromImage(masked);
    QImage grey = masked;
    for (int y = 0; y < grey.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            // Grey levels are squeezed into 96..181 (96 + 255 / 3 = 181) to look faded. Alpha is
            // kept, so transparent pixels stay transparent.
            const int g = 96 + qGray(line[x]) / 3;
            line[x] = qRgba(g, g, g, qAlpha(line[x]));
        }
    }
    m_disabledPicture = QPixmap::fromImage(grey);
    update();
}

QSize CButtonST::sizeHint() const {
    return QSize(32, 32);
}

void CButtonST::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    // A press that began outside does not raise the button.
    if ((QApplication::mouseButtons() & Qt::LeftButton) && !m_bHot) return;
    // Only buttons with the flat look light up on hover.
    if (m_bFlatLook && !m_bHot) {
        m_bHot = true;
        update();
    }
}

void CButtonST::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    LeaveHover();
}

void CButtonST::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    LeaveHover();
}

void CButtonST::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // Deactivation of the window, or disabling, drops the hot state.
    if ((event->type() == QEvent::ActivationChange && !isActiveWindow()) ||
        (event->type() == QEvent::EnabledChange && !isEnabled())) {
        LeaveHover();
    }
}

void CButtonST::LeaveHover() {
    if (m_bFlatLook && m_bHot) {
        m_bHot = false;
        update();
    }
}

void CButtonST::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect area = rect();
    const bool pressed = isDown();
    p.fillRect(area, palette().button());
    // The edge is drawn only while pressed or hot; an idle button is a plain fill.
    if (pressed || m_bHot) {
        // A thin 3D edge: sunken while pressed, raised while hovered.
        const QColor light = palette().light().color(), dark = palette().dark().color();
        p.setPen(pressed ? dark : light);
        p.drawLine(area.topLeft(), area.topRight());
        p.drawLine(area.topLeft(), area.bottomLeft());
        p.setPen(pressed ? light : dark);
        p.drawLine(area.bottomLeft(), area.bottomRight());
        p.drawLine(area.topRight(), area.bottomRight());
    }
    // While pressed, the picture and caption move by the press shift.
    const QPoint shift = pressed ? QPoint(m_nPressShiftX, m_nPressShiftY) : QPoint();
    QRect captionArea = area;
    if (!m_picture.isNull()) {
        const QSize size = m_picture.size();
        // Without text the picture is centred. With text it sits m_nPictureGapX from the left, and
        // the caption takes the area right of it.
        QPoint at((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
        if (!text().isEmpty()) {
            at.setX(area.left() + m_nPictureGapX);
            captionArea.setLeft(area.left() + size.width() + m_nPictureGapX);
        }
        // The grey copy is used only when disabled and m_bGreyWhenDisabled is set.
        const bool grey = !isEnabled() && m_bGreyWhenDisabled;
        p.drawPixmap(at + shift, grey ? m_disabledPicture : m_picture);
    }
    if (!text().isEmpty()) {
        p.setPen(isEnabled() ? palette().buttonText().color() : palette().mid().color());
        p.drawText(captionArea.translated(shift), Qt::AlignCenter | Qt::TextWordWrap, text());
    }
    // Buttons without the flat look draw the style's focus frame 3 pixels inside the edge.
    if (hasFocus() && !m_bFlatLook) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = area.adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

}  // namespace corvane
