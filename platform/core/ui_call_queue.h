#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

// Runs work from worker threads on the user-interface thread and waits for it,
// the way a worker's message box runs modally on the window's thread.
class UiCallQueue {
  public:
    // wake is called (from any thread) when a call is waiting; the UI side
    // answers by calling RunPending on its own thread.
    explicit UiCallQueue(std::function<void()> wake = {});

    bool OnUiThread() const { return std::this_thread::get_id() == uiThread_; }

    // Runs call on the UI thread and returns when it has run; runs it at once
    // when called on the UI thread.
    void Invoke(const std::function<void()>& call);

    // Runs every waiting call; UI thread only.
    void RunPending();

    // Blocks the UI thread until done() holds, running waiting calls meanwhile,
    // so a worker that asks a question can still finish. Call Notify after
    // changing what done() reads.
    void WaitServicing(const std::function<bool()>& done);
    void Notify();

  private:
    struct Call;
    std::thread::id uiThread_;
    std::function<void()> wake_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Call>> calls_;
};

}  // namespace platform
