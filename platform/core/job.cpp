/*
 * Runs a job's body on a worker thread, turns any exception into a failure text, and posts the end
 * message to the chosen window. The stop flag is shared by the job and every token handed to the
 * body, so RequestStop reaches a body that is running.
 */
#include "platform/core/job.h"

#include <exception>
#include <new>

namespace platform {

const std::atomic<bool>* StopToken::Flag() const {
    static const std::atomic<bool> never{false};
    // A default token has no flag, so it points at one static false flag that is never set.
    return flag_ ? flag_.get() : &never;
}

StopToken StopToken::Requested() {
    return StopToken(std::make_shared<std::atomic<bool>>(true));
}

Job::Job(Body body, End end)
    : body_(std::move(body)), end_(end), stop_(std::make_shared<std::atomic<bool>>(false)) {}

std::unique_ptr<Job> Job::Start(Body body, End end, UiCallQueue* notify) {
    std::unique_ptr<Job> job(new Job(std::move(body), end));
    // The thread gets the raw job pointer; the destructor waits for the thread, so the job
    // outlives Run.
    job->thread_ = WorkerThread::Start(&Job::Run, job.get(), notify);
    return job;
}

Job::~Job() {
    Wait();
}

unsigned Job::Run(void* argument) {
    Job& job = *static_cast<Job*>(argument);
    bool tell = true;
    std::string failure;
    try {
        tell = job.body_(StopToken(job.stop_));
    } catch (const std::bad_alloc&) {
        failure = "Not enough memory";
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "An unexpected error";
    }
    if (!failure.empty()) {
        // The failure is stored under the lock before the end message is posted, so a reader woken
        // by that message sees it.
        const std::lock_guard<std::mutex> lock(job.failureLock_);
        job.failure_ = failure;
        tell = true;  // whoever waits for the end is told even so
    }
    // A body that answers false without throwing ends without posting anything.
    if (tell) PostUserMessage(job.end_.window, job.end_.message, job.end_.wParam);
    return 0;
}

std::string Job::Failure() const {
    const std::lock_guard<std::mutex> lock(failureLock_);
    return failure_;
}

void Job::Wait() {
    if (thread_) thread_->Wait();
}

void Job::WaitServicing(UiCallQueue& calls) {
    if (thread_) thread_->WaitServicing(calls);
}

}  // namespace platform
