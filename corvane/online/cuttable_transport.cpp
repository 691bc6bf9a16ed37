/*
 * Implements the cuttable DCMTK transport. Each socket DCMTK hands to createConnection is wrapped
 * in a CuttableConnection and recorded in open_ under the mutex until the connection's destructor
 * calls Forget, so CutAll shuts down only live sockets. Every read asks MayRead first and then
 * reports its size to Read. CutWhen polls its reason on its own thread and cuts once. FreeBytes
 * and DiskReserve query statvfs.
 */
#include "corvane/online/cuttable_transport.h"

#include <dcmtk/dcmnet/dcmtrans.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/statvfs.h>

#include <chrono>

namespace corvane::online {
namespace {

class CuttableConnection : public DcmTCPConnection {
  public:
    CuttableConnection(DcmNativeSocketType socket, CuttableTransport& owner)
        : DcmTCPConnection(socket), owner_(owner), socket_(socket) {}
    // This destructor runs before the base connection's, so the socket leaves open_ while its
    // number is still held.
    ~CuttableConnection() override { owner_.Forget(socket_); }

    ssize_t read(void* buffer, size_t size) override {
        // Returning 0 makes DCMTK treat the stream as ended; MayRead has already set boundHit_.
        if (!owner_.MayRead()) return 0;  // past the bound: as if the peer closed
        const ssize_t got = DcmTCPConnection::read(buffer, size);
        if (got > 0) owner_.Read(std::size_t(got));
        return got;
    }

  private:
    CuttableTransport& owner_;
    DcmNativeSocketType socket_;
};

}  // namespace

DcmTransportConnection* CuttableTransport::createConnection(DcmNativeSocketType socket, OFBool) {
    // An empty peers_ admits every address. A refused socket is still wrapped and registered, but
    // after the shutdown its reads find nothing.
    if (!peers_.empty() && !peers_.count(PeerAddress(socket))) {
        // DCMTK still owns the socket and closes it; nothing is read from it.
        ++turnedAway_;
        ::shutdown(socket, SHUT_RDWR);
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    open_.insert(socket);
    return new CuttableConnection(socket, *this);
}

std::string PeerAddress(DcmNativeSocketType socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, text, sizeof text, nullptr, 0,
                      NI_NUMERICHOST) != 0) {
        return {};
    }
    std::string numeric = text;
    const std::string mapped = "::ffff:";
    // An IPv4-mapped IPv6 text loses its prefix, so it compares equal to the plain IPv4 form
    // listed in peers_.
    if (numeric.rfind(mapped, 0) == 0) numeric.erase(0, mapped.size());
    return numeric;
}

void CuttableTransport::CutAll() {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const DcmNativeSocketType socket : open_) ::shutdown(socket, SHUT_RDWR);
}

void CuttableTransport::Forget(DcmNativeSocketType socket) {
    const std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(socket);
}

void CuttableTransport::BoundReads(std::uint64_t bytes) {
    readSinceBound_ = 0;
    readBound_ = bytes;
    boundHit_ = false;
}

bool CuttableTransport::MayRead() {
    // The count is checked before each read, so the read that crosses the bound still completes
    // and only the next one is refused.
    if (readBound_ == 0 || readSinceBound_ <= readBound_) return true;
    boundHit_ = true;
    return false;
}

void CuttableTransport::Read(std::size_t bytes) {
    readSinceBound_ += bytes;
}

CutWhen::CutWhen(CuttableTransport& transport, std::function<bool()> reason)
    : transport_(transport), reason_(std::move(reason)) {
    thread_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!done_) {
            // cut_ makes the cut happen once; the loop still runs until the destructor sets done_.
            if (!cut_ && reason_()) {
                cut_ = true;
                transport_.CutAll();
            }
            wake_.wait_for(lock, std::chrono::milliseconds(50));
        }
    });
}

CutWhen::~CutWhen() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::uint64_t FreeBytes(const std::string& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return 0;
    return std::uint64_t(info.f_bavail) * info.f_frsize;
}

std::uint64_t DiskReserve(const std::string& folder) {
    struct statvfs info {};
    constexpr std::uint64_t kGiB = std::uint64_t(1) << 30;
    if (::statvfs(folder.c_str(), &info) != 0) return kGiB;
    const std::uint64_t size = std::uint64_t(info.f_blocks) * info.f_frsize;
    // For example, a 10 GiB disk reserves 512 MiB (5 %), while 20 GiB and above reserve 1 GiB. An
    // unreadable file system also gets 1 GiB.
    return size < 20 * kGiB ? size / 20 : kGiB;
}

}  // namespace corvane::online
