/*
 * Hands messages from posting threads to a taking thread in arrival order, under one mutex, with a
 * condition variable signalled on each delivery.
 */
#include "platform/core/message_queue.h"

namespace platform {

void MessageQueue::Deliver(const UserMessage& message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(message);
    }
    // The notify comes after the lock is released, so the woken taker can take the mutex at once.
    arrived_.notify_one();
}

UserMessage MessageQueue::Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait(lock, [this] { return !messages_.empty(); });
    UserMessage message = messages_.front();
    messages_.pop_front();
    return message;
}

std::optional<UserMessage> MessageQueue::TakeFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is rechecked after spurious wakeups; nullopt comes only when the queue is
    // still empty at the timeout.
    if (!arrived_.wait_for(lock, timeout, [this] { return !messages_.empty(); })) {
        return std::nullopt;
    }
    UserMessage message = messages_.front();
    messages_.pop_front();
    return message;
}

}  // namespace platform
