/*
 * Runs one procedure on its own std::thread and records its exit code and a finished flag. When a
 * queue is given, it wakes that queue once the procedure returns. Destroying the worker joins the
 * thread first.
 */
#include "platform/core/worker_thread.h"

namespace platform {

std::unique_ptr<WorkerThread> WorkerThread::Start(Procedure procedure, void* argument) {
    return Start(procedure, argument, nullptr);
}

std::unique_ptr<WorkerThread> WorkerThread::Start(Procedure procedure, void* argument,
                                                  UiCallQueue* notify) {
    std::unique_ptr<WorkerThread> worker(new WorkerThread());
    WorkerThread* self = worker.get();
    // The raw pointer stays valid for the whole thread because the destructor joins before the
    // object goes.
    self->thread_ = std::thread([self, procedure, argument, notify] {
        self->exitCode_ = procedure(argument);
        self->finished_ = true;
        if (notify) notify->Notify();
    });
    return worker;
}

WorkerThread::~WorkerThread() {
    Wait();
}

void WorkerThread::Wait() {
    // The join is skipped on the worker's own thread, where std::thread::join would throw.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void WorkerThread::WaitServicing(UiCallQueue& calls) {
    calls.WaitServicing([this] { return Finished(); });
    Wait();
}

}  // namespace platform
