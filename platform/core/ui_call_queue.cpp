/*
 * Lets a worker run a function on the UI thread and block until it has run. Invoke queues a
 * pointer to the caller's function and waits on the shared condition variable. RunPending, also
 * run by WaitServicing, executes it on the UI thread and marks it finished.
 */
#include "platform/core/ui_call_queue.h"

namespace platform {

struct UiCallQueue::Call {
    const std::function<void()>* work = nullptr;
    bool finished = false;
};

UiCallQueue::UiCallQueue(std::function<void()> wake)
    : uiThread_(std::this_thread::get_id()), wake_(std::move(wake)) {}

void UiCallQueue::Invoke(const std::function<void()>& call) {
    if (OnUiThread()) {
        call();
        return;
    }
    auto pending = std::make_shared<Call>();
    // A pointer is enough because the caller stays blocked until the call is finished, so the
    // function outlives the call.
    pending->work = &call;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(pending);
    }
    changed_.notify_all();
    if (wake_) wake_();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return pending->finished; });
}

void UiCallQueue::RunPending() {
    for (;;) {
        std::shared_ptr<Call> next;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (calls_.empty()) return;
            next = calls_.front();
            calls_.pop_front();
        }
        (*next->work)();
        {
            // finished is set under the lock after the call has run unlocked, so the waiting
            // worker cannot miss it.
            std::lock_guard<std::mutex> lock(mutex_);
            next->finished = true;
        }
        changed_.notify_all();
    }
}

void UiCallQueue::WaitServicing(const std::function<bool()>& done) {
    for (;;) {
        RunPending();
        std::unique_lock<std::mutex> lock(mutex_);
        // The wait wakes on a new call or when done() holds; done() is rechecked only on a notify,
        // which is why Notify exists.
        changed_.wait(lock, [&] { return !calls_.empty() || done(); });
        if (calls_.empty()) return;
    }
}

void UiCallQueue::Notify() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    changed_.notify_all();
}

}  // namespace platform
