#include "platform/qt/qt_message_sink.h"

#include <QCoreApplication>

namespace platform {

QEvent::Type UserMessageEvent::Type() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void QtMessageSink::Deliver(const UserMessage& message) {
    // Qt takes ownership of posted events.
    QCoreApplication::postEvent(receiver_, new UserMessageEvent(message));
}

}  // namespace platform
