#pragma once

#include <cstdint>

#include "platform/core/user_message.h"

namespace platform {

// Receives posted messages for one window. Deliver runs on the posting thread
// and must only queue the message, never block on the receiver.
class MessageSink {
  public:
    virtual ~MessageSink() = default;
    virtual void Deliver(const UserMessage& message) = 0;
};

// Stand-in for a window handle: a number that stays harmless after the window
// is gone, so a worker may post to it at any time.
using WindowHandle = std::uint32_t;
constexpr WindowHandle kNoWindow = 0;

WindowHandle RegisterWindow(MessageSink* sink);  // borrows sink until unregistered
void UnregisterWindow(WindowHandle window);

// Thread-safe; false when the window no longer exists.
bool PostUserMessage(WindowHandle window, unsigned number, std::uintptr_t wParam = 0,
                     std::intptr_t lParam = 0);

// Registers a sink for the lifetime of this object.
class WindowRegistration {
  public:
    explicit WindowRegistration(MessageSink* sink) : handle_(RegisterWindow(sink)) {}
    ~WindowRegistration() { UnregisterWindow(handle_); }
    WindowRegistration(const WindowRegistration&) = delete;
    WindowRegistration& operator=(const WindowRegistration&) = delete;
    WindowHandle handle() const { return handle_; }

  private:
    WindowHandle handle_;
};

}  // namespace platform
