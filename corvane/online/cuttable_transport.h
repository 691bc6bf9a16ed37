#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/dcmlayer.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/core/job.h"

namespace corvane::online {

// Plain TCP for DCMTK whose open connections can be cut from another
// thread: a Cancel, or the end of a move, need not wait for the peer's
// time-out. DCMTK keeps a pointer to it, so it must outlive the DcmSCU or
// DcmSCP that uses it (declare it before them).
class CuttableTransport : public DcmTransportLayer {
  public:
    // peers, when given, are the numeric addresses a connection may come
    // from; a connection from elsewhere is shut down as it opens.
    explicit CuttableTransport(std::set<std::string> peers = {}) : peers_(std::move(peers)) {}
    DcmTransportConnection* createConnection(DcmNativeSocketType socket,
                                             OFBool useSecureLayer) override;
    int turnedAway() const { return turnedAway_; }
    // Shuts every connection open now down; their owners close them.
    void CutAll();
    // A connection that closes leaves the set before its socket is closed,
    // so a cut never reaches a socket number taken again.
    void Forget(DcmNativeSocketType socket);

    // From now on the connections read at most bytes more, then look closed
    // to DCMTK: one message of an archive costs no more memory than that.
    // 0 lifts the bound.
    void BoundReads(std::uint64_t bytes);
    bool readBoundHit() const { return boundHit_; }
    // Whether a read may go on; counts what it read.
    bool MayRead();
    void Read(std::size_t bytes);

  private:
    const std::set<std::string> peers_;
    std::atomic<int> turnedAway_{0};
    std::atomic<std::uint64_t> readBound_{0};
    std::atomic<std::uint64_t> readSinceBound_{0};
    std::atomic<bool> boundHit_{false};
    std::mutex mutex_;
    std::set<DcmNativeSocketType> open_;
};

// The numeric address of a socket's peer ("127.0.0.1", "::1"); IPv4 met
// through an IPv6 socket as IPv4.
std::string PeerAddress(DcmNativeSocketType socket);

// While it lives, looks every 50 ms whether its reason holds (a stop was
// asked for, the disk is nearly full) and then cuts the transport's
// connections once. Declare it after the association it guards.
class CutWhen {
  public:
    CutWhen(CuttableTransport& transport, std::function<bool()> reason);
    ~CutWhen();
    CutWhen(const CutWhen&) = delete;
    CutWhen& operator=(const CutWhen&) = delete;
    bool cut() const { return cut_; }

  private:
    CuttableTransport& transport_;
    std::function<bool()> reason_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> cut_{false};
    std::thread thread_;
};

// Free bytes on the file system that holds folder; 0 when unknown.
std::uint64_t FreeBytes(const std::string& folder);

// What a retrieve leaves free on the disk: 1 GiB, or 5 % of a disk smaller
// than 20 GiB.
std::uint64_t DiskReserve(const std::string& folder);

}  // namespace corvane::online
