/*
 * Forwards a frame's paint, resize, pointer and context-menu events to whichever callbacks its
 * owner has set, skipping any that are left empty. Each event's base-class handling still runs,
 * except for the context menu.
 */
#include "corvane/app/preview_pane.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

namespace corvane {

PreviewPane::PreviewPane(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::Box);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);  // a click, and the keys step its images
}

void PreviewPane::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    // Shifting the painter by the inset lets onPaint draw in canvas coordinates, the same origin
    // that the mouse callbacks receive.
    painter.translate(kCanvasInset, kCanvasInset);
    if (onPaint) onPaint(painter);
}

void PreviewPane::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    if (onResize) onResize();
}

void PreviewPane::mouseMoveEvent(QMouseEvent* event) {
    if (onMouseMove) onMouseMove(event->position().toPoint() - QPoint(kCanvasInset, kCanvasInset));
    QFrame::mouseMoveEvent(event);
}

void PreviewPane::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onLeftButtonDown) {
        onLeftButtonDown(event->position().toPoint() - QPoint(kCanvasInset, kCanvasInset));
    }
    QFrame::mousePressEvent(event);
}

void PreviewPane::leaveEvent(QEvent* event) {
    // Leaving the frame is leaving every corner icon.
    if (onMouseMove) onMouseMove(QPoint(-10000, -10000));
    QFrame::leaveEvent(event);
}

void PreviewPane::contextMenuEvent(QContextMenuEvent* event) {
    // The base handler is not called, so the event is not passed on to the parent even when no
    // callback is set.
    if (onContextMenu) onContextMenu(event->globalPos());
}

}  // namespace corvane
