#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "dcmreader/dicomdir_records.h"
#include "dcmreader/gdcm_parse.h"
#include "dcmreader/helper_protocol.h"
#include "dcmreader/isolated_reader.h"

namespace dcmreader {

using protocol::FileDescriptor;
using protocol::kMagic;
using protocol::PutU32;
using protocol::PutU64;
using protocol::ReplyHeader;

namespace {

bool ReadAll(int fd, char* out, std::size_t left) {
    while (left > 0) {
        const ssize_t got = ::read(fd, out, left);
        if (got <= 0) return false;
        out += got;
        left -= std::size_t(got);
    }
    return true;
}

bool ReadRequest(int fd, protocol::Request& kind, std::string& path) {
    std::uint32_t head[2] = {0, 0};  // kind, size
    if (!ReadAll(fd, reinterpret_cast<char*>(head), sizeof head) || head[1] > 65536) return false;
    kind = protocol::Request(head[0]);
    if (kind != protocol::Request::Image && kind != protocol::Request::Index) return false;
    path.assign(head[1], '\0');
    return ReadAll(fd, path.data(), path.size());
}

// A block of memory another process can map: a memfd and our mapping of it.
class MemfdBlock {
  public:
    MemfdBlock() = default;
    MemfdBlock(const MemfdBlock&) = delete;
    MemfdBlock& operator=(const MemfdBlock&) = delete;
    ~MemfdBlock() { Unmap(); }

    // Maps a fresh block of size bytes, named for /proc's maps; null when it
    // cannot be had.
    std::uint32_t* Create(const char* name, std::size_t size, bool populate) {
        Unmap();
        fd_.Reset(::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
        if (fd_.get() < 0 || ::ftruncate(fd_.get(), off_t(size)) != 0) return nullptr;
        void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                               MAP_SHARED | (populate ? MAP_POPULATE : 0), fd_.get(), 0);
        if (address == MAP_FAILED) return nullptr;
        address_ = address;
        size_ = size;
        return static_cast<std::uint32_t*>(address_);
    }
    std::uint32_t* address() const { return static_cast<std::uint32_t*>(address_); }
    std::size_t size() const { return size_; }
    int fd() const { return fd_.get(); }

    // Lets go of the pages (the receiver's mapping keeps them) and fixes the
    // block's size, so that its mapping can never lose pages under it.
    bool LetGo() {
        Unmap();
        return ::fcntl(fd_.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0;
    }
    void Reset() {
        Unmap();
        fd_.Reset();
    }

  private:
    void Unmap() {
        if (address_) ::munmap(address_, size_);
        address_ = nullptr;
        size_ = 0;
    }

    FileDescriptor fd_;
    void* address_ = nullptr;
    std::size_t size_ = 0;
};

// Where a reply's samples go. Common images share one block, mapped and
// touched once, so later files cost no page faults. Larger ones get a block
// of their own that goes to the program with the reply: copying it out would
// double the memory such a file needs.
class SharedPixels {
  public:
    std::uint32_t* Reserve(std::size_t count) {
        const std::size_t size = count * 4;
        std::uint32_t* samples = nullptr;
        if (size >= protocol::kHandedPixelBytes) {
            samples = own_.Create("corvane-frames", size, false);
        } else {
            samples = size <= shared_.size() ? shared_.address()
                                             : shared_.Create("corvane-pixels", size, true);
        }
        given_ = !samples                              ? protocol::Pixels::None
                 : size >= protocol::kHandedPixelBytes ? protocol::Pixels::Handed
                                                       : protocol::Pixels::Shared;
        return samples;
    }

    // What the reply says of the block the last file was given; a block of
    // its own is let go of first.
    protocol::Pixels TakeGiven() {
        if (given_ == protocol::Pixels::Handed && !own_.LetGo()) given_ = protocol::Pixels::None;
        return std::exchange(given_, protocol::Pixels::None);
    }
    int fd(protocol::Pixels given) const {
        return given == protocol::Pixels::Handed ? own_.fd() : shared_.fd();
    }
    // After the reply: our descriptor of a block of its own goes too.
    void Sent() { own_.Reset(); }

  private:
    MemfdBlock shared_;
    MemfdBlock own_;
    protocol::Pixels given_ = protocol::Pixels::None;
};

// The address space this process may use while it parses one file: what it
// holds now plus what the file can need. An allocation past it fails at once
// instead of filling gigabytes for a length that does not hold.
// AddressSanitizer reserves terabytes of address space for its shadow and
// grows its own heap under it: its builds cannot run under such a limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedAddresses = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedAddresses = true;
#else
constexpr bool kSanitizedAddresses = false;
#endif
#else
constexpr bool kSanitizedAddresses = false;
#endif

// The heap of one ordinary file is kept for the next, whose decoder needs
// the same again: giving it back and faulting it in for every file cost a
// third of a JPEG 2000 scan. After a file that needed more, it goes back.
constexpr std::size_t kKeptHeapBytes = std::size_t(128) << 20;
constexpr std::uint64_t kLargeFileNeed = std::uint64_t(512) << 20;

void KeepTheHeapBetweenFiles() {
    ::mallopt(M_MMAP_THRESHOLD, int(std::size_t(32) << 20));
    ::mallopt(M_TRIM_THRESHOLD, int(kKeptHeapBytes));
}

class FileMemoryLimit {
  public:
    void Set(std::uint64_t bytes) {
        large_ = bytes > kLargeFileNeed;
        if (kSanitizedAddresses) return;
        const std::uint64_t inUse = AddressSpaceInUse();
        if (inUse == 0) return;
        const rlimit limit{rlim_t(inUse + bytes), RLIM_INFINITY};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    ~FileMemoryLimit() {
        const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_AS, &none);
        // What a large file left behind goes back to the system.
        if (large_) ::malloc_trim(0);
    }

  private:
    static std::uint64_t AddressSpaceInUse() {
        std::ifstream statm("/proc/self/statm");
        std::uint64_t pages = 0;
        statm >> pages;
        return pages * std::uint64_t(::sysconf(_SC_PAGESIZE));
    }

    bool large_ = false;
};

void PutText(std::string& blob, const std::string& text) {
    PutU32(blob, std::uint32_t(text.size()));
    blob += text;
}

void PutDisplayValues(std::string& blob, const DicomContent& content) {
    PutU32(blob, content.colourAfterSamples ? 1u : 0u);
    PutU32(blob, std::uint32_t(content.frameDisplay.size()));
    for (const FrameDisplayTexts& f : content.frameDisplay) {
        for (const std::string* text :
             {&f.slope, &f.intercept, &f.centre, &f.width, &f.function, &f.position, &f.orientation,
              &f.stackId, &f.temporalIndex, &f.bValue})
            PutText(blob, *text);
    }
    PutU64(blob, std::uint64_t(content.modalityLut.firstMapped));
    PutU32(blob, std::uint32_t(content.modalityLut.data.size()));
    for (std::uint16_t entry : content.modalityLut.data)
        blob.append(reinterpret_cast<const char*>(&entry), 2);
    PutText(blob, content.valueUnits);
    PutText(blob, content.groupPixelSpacing);
    PutU32(blob, std::uint32_t(content.ultrasoundRegions.size()));
    for (const UltrasoundRegion& r : content.ultrasoundRegions) {
        for (std::uint32_t v : {r.x0, r.y0, r.x1, r.y1, r.unitsX, r.unitsY}) PutU32(blob, v);
        for (double d : {r.deltaX, r.deltaY}) {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &d, sizeof bits);
            PutU64(blob, bits);
        }
    }
}

// A DICOMDIR's records: the error text, then each record's type, in-use
// flag, file ID (DICOM's backslash-separated form) and SOP Instance UID.
bool SendIndex(int fd, const std::string& path) {
    DicomdirContent index;
    {
        FileMemoryLimit limit;
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        limit.Set((std::uint64_t(256) << 20) + (error ? 0 : 8 * std::uint64_t(size)));
        try {
            index = ParseDicomdir(path);
        } catch (const std::exception&) {
            index = DicomdirContent{"The DICOMDIR cannot be read", {}};
        }
    }
    std::string blob;
    PutText(blob, index.error);
    PutU32(blob, std::uint32_t(index.records.size()));
    for (const DirectoryRecord& record : index.records) {
        PutText(blob, record.type);
        PutU32(blob, record.inUse ? 1u : 0u);
        std::string fileId;
        for (const std::string& component : record.fileId)
            fileId += (fileId.empty() ? "" : "\\") + component;
        PutText(blob, fileId);
        PutText(blob, record.sopInstanceUid);
        PutText(blob, record.seriesUid);
    }
    const ReplyHeader header{kMagic, protocol::Pixels::None, blob.size()};
    return protocol::SendAll(fd, reinterpret_cast<const char*>(&header), sizeof header) &&
           protocol::SendAll(fd, blob.data(), blob.size());
}

}  // namespace

int ServeRequests(int fd) {
    KeepTheHeapBetweenFiles();
    std::string path;
    protocol::Request kind = protocol::Request::Image;
    SharedPixels shared;
    while (ReadRequest(fd, kind, path)) {
        if (kind == protocol::Request::Index) {
            if (!SendIndex(fd, path)) return 1;
            continue;
        }
        const PixelAllocator allocate = [&shared](std::size_t count) {
            return shared.Reserve(count);
        };
        DicomContent content;
        {
            FileMemoryLimit limit;
            content =
                ParseWithGdcm(path, allocate, [&limit](std::uint64_t bytes) { limit.Set(bytes); });
        }

        std::string blob;
        PutU32(blob, std::uint32_t(content.error.size()));
        blob += content.error;
        PutU32(blob, std::uint32_t(content.failure));
        PutU32(blob, std::uint32_t(content.frames));
        PutU64(blob, content.pixelsPerFrame);
        PutU32(blob, std::uint32_t(content.elements.size()));
        for (const auto& [tag, element] : content.elements) {
            PutU32(blob, tag);
            blob += element.vr.substr(0, 2);
            blob.append(2 - std::min<std::size_t>(2, element.vr.size()), ' ');
            PutU32(blob, std::uint32_t(element.bytes.size()));
            blob += element.bytes;
        }
        PutDisplayValues(blob, content);
        const protocol::Pixels given = shared.TakeGiven();
        const bool sendPixels = content.error.empty() && given != protocol::Pixels::None;
        const protocol::Pixels pixels = sendPixels ? given : protocol::Pixels::None;
        ReplyHeader header{kMagic, pixels, blob.size()};
        iovec io{&header, sizeof header};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        char control[CMSG_SPACE(sizeof(int))] = {};
        if (sendPixels) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            const int fdToSend = shared.fd(given);
            std::memcpy(CMSG_DATA(c), &fdToSend, sizeof fdToSend);
        }
        const bool sent = ::sendmsg(fd, &message, MSG_NOSIGNAL) == ssize_t(sizeof header) &&
                          protocol::SendAll(fd, blob.data(), blob.size());
        shared.Sent();
        if (!sent) return 1;
    }
    return 0;
}

}  // namespace dcmreader
