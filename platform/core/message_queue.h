#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/core/window_registry.h"

namespace platform {

// A window without a screen: posted messages wait in order until taken.
// Used by the headless commands and by tests.
class MessageQueue : public MessageSink {
  public:
    MessageQueue() : registration_(this) {}
    WindowHandle handle() const { return registration_.handle(); }

    void Deliver(const UserMessage& message) override;
    UserMessage Take();  // blocks until a message arrives
    std::optional<UserMessage> TakeFor(std::chrono::milliseconds timeout);

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<UserMessage> messages_;
    WindowRegistration registration_;  // last: unregistered before the queue goes
};

}  // namespace platform
