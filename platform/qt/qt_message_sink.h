#pragma once

#include <QEvent>
#include <QObject>

#include "platform/core/window_registry.h"

namespace platform {

// The event that carries a posted user message to a QObject.
class UserMessageEvent : public QEvent {
  public:
    explicit UserMessageEvent(const UserMessage& message) : QEvent(Type()), message_(message) {}
    static QEvent::Type Type();
    const UserMessage& message() const { return message_; }

  private:
    UserMessage message_;
};

// Gives a QObject a window handle: messages posted to the handle arrive as
// UserMessageEvent on the object's thread, in the order they were posted.
class QtMessageSink : public MessageSink {
  public:
    explicit QtMessageSink(QObject* receiver) : receiver_(receiver), registration_(this) {}
    WindowHandle handle() const { return registration_.handle(); }
    void Deliver(const UserMessage& message) override;

  private:
    QObject* receiver_;  // borrowed: the sink is a member of the receiver
    WindowRegistration registration_;
};

}  // namespace platform
