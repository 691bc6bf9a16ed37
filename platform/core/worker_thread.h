#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/core/ui_call_queue.h"

namespace platform {

// A started worker and the handle to wait on it. The handle stays valid after
// the thread has ended, until its owner destroys it.
class WorkerThread {
  public:
    using Procedure = unsigned (*)(void* argument);

    // Starts procedure(argument) at once; argument is borrowed for the
    // thread's lifetime.
    static std::unique_ptr<WorkerThread> Start(Procedure procedure, void* argument);
    // Same, with a notification once the procedure has returned, so a
    // servicing wait on that queue wakes up.
    static std::unique_ptr<WorkerThread> Start(Procedure procedure, void* argument,
                                               UiCallQueue* notify);

    ~WorkerThread();  // waits for the thread
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    bool Finished() const { return finished_.load(); }
    unsigned ExitCode() const { return exitCode_.load(); }
    void Wait();
    // Waits on the UI thread while running the worker's marshalled calls.
    void WaitServicing(UiCallQueue& calls);

  private:
    WorkerThread() = default;
    std::atomic<bool> finished_{false};
    std::atomic<unsigned> exitCode_{0};
    std::thread thread_;
};

}  // namespace platform
