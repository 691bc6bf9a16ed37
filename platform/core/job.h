#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/ui_call_queue.h"
#include "platform/core/window_registry.h"
#include "platform/core/worker_thread.h"

namespace platform {

// What a job sees of its stop request.
class StopToken {
  public:
    StopToken() = default;  // a token nobody stops
    // A token whose stop is requested from the start.
    static StopToken Requested();
    bool StopRequested() const { return flag_ && flag_->load(); }
    // The flag itself, for calls that poll one (transfers); never null.
    const std::atomic<bool>* Flag() const;

  private:
    friend class Job;
    explicit StopToken(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    std::shared_ptr<std::atomic<bool>> flag_;
};

// Long work on a thread of its own. The body runs with the job's stop token
// and reports only by posted messages; its last word is the end message,
// which the job posts when the body answers true or throws (nothing leaves
// the thread; Failure() then says why the body did not finish). A body
// answers false to end without a word (a stopped update check, say).
// Destroying a job waits for its thread.
class Job {
  public:
    using Body = std::function<bool(const StopToken& stop)>;
    struct End {
        WindowHandle window = kNoWindow;
        unsigned message = 0;
        std::uintptr_t wParam = 0;  // tells apart jobs that end with the same message
    };

    // notify, when given, is woken once the body has returned, so that a
    // servicing wait on it ends.
    static std::unique_ptr<Job> Start(Body body, End end, UiCallQueue* notify = nullptr);
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    void RequestStop() { stop_->store(true); }
    // Why the body threw ("Not enough memory" for a failed allocation);
    // empty when it returned. Read once the end message has come.
    std::string Failure() const;
    bool StopRequested() const { return stop_->load(); }
    bool Finished() const { return thread_ && thread_->Finished(); }
    void Wait();
    // Waits on the UI thread while running the job's marshalled calls.
    void WaitServicing(UiCallQueue& calls);

  private:
    Job(Body body, End end);
    static unsigned Run(void* job);

    Body body_;
    End end_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::unique_ptr<WorkerThread> thread_;
    mutable std::mutex failureLock_;
    std::string failure_;
};

}  // namespace platform
