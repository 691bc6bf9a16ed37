/*
 * Gives a UiCallQueue a way to wake Qt: its wake-up posts a private event to this object, and
 * event() then runs the pending calls on the thread this object belongs to.
 */
#include "platform/qt/qt_ui_calls.h"

#include <QCoreApplication>
#include <QEvent>

namespace platform {
namespace {

QEvent::Type RunCallsEventType() {
    // Registered once per process on first use, so the posting side and event() always compare the
    // same type.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace

QtUiCalls::QtUiCalls()
    : queue_([this] { QCoreApplication::postEvent(this, new QEvent(RunCallsEventType())); }) {}

bool QtUiCalls::event(QEvent* event) {
    if (event->type() == RunCallsEventType()) {
        queue_.RunPending();
        return true;
    }
    return QObject::event(event);
}

}  // namespace platform
