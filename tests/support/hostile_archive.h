#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace testing_support {

// A DIMSE archive on 127.0.0.1 that misbehaves on purpose, on a thread of
// its own: Silent takes a C-FIND and never answers it; EndlessFind answers
// one with pending matches for ever, cancel or not; SilentSeries answers a
// study query with one study and never answers a series query;
// TrickleFind answers one match at a time, just often enough; HugeAnswer
// answers with one match of 24 MiB; TrickleBytes begins an answer and sends
// its bytes 16 every 200 ms. Stopped when this object goes.
class HostileArchive {
  public:
    enum class Behaviour {
        Silent,
        EndlessFind,
        SilentSeries,
        TrickleFind,
        HugeAnswer,
        TrickleBytes
    };
    explicit HostileArchive(Behaviour behaviour);
    ~HostileArchive();
    HostileArchive(const HostileArchive&) = delete;
    HostileArchive& operator=(const HostileArchive&) = delete;

    // "HOSTILE@127.0.0.1:<port>".
    std::string Node() const;
    long answersSent() const { return answers_; }

  private:
    class Scp;
    class SocketRecorder;
    int port_;
    std::atomic<bool> done_{false};
    std::atomic<long> answers_{0};
    std::unique_ptr<Scp> scp_;
    std::thread thread_;
};

// The process's resident peak so far, in MiB.
long PeakResidentMiB();

}  // namespace testing_support
