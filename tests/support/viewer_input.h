#pragma once

// Input sent straight to a window, as the window system would deliver it,
// at window coordinates.

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

namespace testing_support {

inline void SendMouse(QWidget* window, QEvent::Type type, Qt::MouseButton button,
                      Qt::MouseButtons held, QPoint at,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, at, window->mapToGlobal(at), button, held, modifiers);
    QCoreApplication::sendEvent(window, &event);
}

// A wheel turn over the middle of a 1000 x 700 window; negative is towards the user.
inline void SendWheel(QWidget* window, int delta) {
    const QPointF at(500, 350);
    QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window, &event);
}

inline void SendKey(QWidget* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(window, &event);
}

}  // namespace testing_support
