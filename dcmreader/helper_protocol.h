#pragma once

// The framing between the reader and its helper process.

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace dcmreader::protocol {

constexpr std::uint32_t kMagic = 0x31525643;  // "CVR1"

// What a request asks of the helper: a file read as an image, or a
// DICOMDIR's records. A request is its kind, the path's length and the path.
enum class Request : std::uint32_t {
    Image = 1,
    Index = 2,
};

// What a reply says of the sample block whose descriptor comes with it.
enum class Pixels : std::uint32_t {
    None = 0,
    Shared = 1,  // the helper fills the same block for its next file: copy the samples out
    Handed = 2,  // the helper has let go of the block, sealed against shrinking: keep it
};

// Samples of at least this size come in a block of their own that is handed
// over; smaller ones share one block that the helper keeps faulted in.
constexpr std::size_t kHandedPixelBytes = std::size_t(16) << 20;

struct ReplyHeader {
    std::uint32_t magic;
    Pixels pixels;
    std::uint64_t blobLength;
};

inline void PutU32(std::string& out, std::uint32_t v) {
    out.append(reinterpret_cast<char*>(&v), 4);
}
inline void PutU64(std::string& out, std::uint64_t v) {
    out.append(reinterpret_cast<char*>(&v), 8);
}

inline bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= std::size_t(sent);
    }
    return true;
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

}  // namespace dcmreader::protocol
