#include "dcmreader/isolated_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dcmreader/helper_protocol.h"

extern char** environ;

namespace dcmreader {
namespace {

using protocol::FileDescriptor;
using protocol::kMagic;
using protocol::ReplyHeader;

std::atomic<std::chrono::milliseconds::rep> g_timeLimitMs{120000};
const char* const kHelperStopped = "The DICOM file is damaged or truncated";
const char* const kReadCancelled = "The reading of the file was stopped";
const char* const kIndexUnreadable = "The DICOMDIR cannot be read";
constexpr std::uint64_t kMaxReplyBytes = std::uint64_t(1) << 30;

// Reads the reply's fields in order, refusing to read past its end.
class Blob {
  public:
    explicit Blob(const std::string& bytes) : bytes_(bytes) {}
    bool U32(std::uint32_t& v) { return Take(&v, 4); }
    bool U64(std::uint64_t& v) { return Take(&v, 8); }
    bool Text(std::string& out, std::size_t size) {
        if (size > bytes_.size() - pos_) return false;
        out.assign(bytes_, pos_, size);
        pos_ += size;
        return true;
    }

  private:
    bool Take(void* out, std::size_t size) {
        if (size > bytes_.size() - pos_) return false;
        std::memcpy(out, bytes_.data() + pos_, size);
        pos_ += size;
        return true;
    }
    const std::string& bytes_;
    std::size_t pos_ = 0;
};

// The helper's shared sample block, mapped once and kept while it stays the same.
class SharedMapping {
  public:
    ~SharedMapping() { Unmap(); }

    const std::uint32_t* Map(const FileDescriptor& fd, std::size_t needed) {
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0 || std::size_t(info.st_size) < needed) return nullptr;
        if (address_ && info.st_ino == inode_ && info.st_dev == device_) {
            return static_cast<const std::uint32_t*>(address_);
        }
        Unmap();
        void* address = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ,
                               MAP_SHARED | MAP_POPULATE, fd.get(), 0);
        if (address == MAP_FAILED) return nullptr;
        address_ = address;
        size_ = std::size_t(info.st_size);
        inode_ = info.st_ino;
        device_ = info.st_dev;
        return static_cast<const std::uint32_t*>(address_);
    }

    void Unmap() {
        if (address_) ::munmap(address_, size_);
        address_ = nullptr;
        size_ = 0;
    }

  private:
    void* address_ = nullptr;
    std::size_t size_ = 0;
    ino_t inode_ = 0;
    dev_t device_ = 0;
};

std::mutex g_programMutex;
std::string g_program;          // empty: beside the program
unsigned g_programSetting = 0;  // counts the settings: each starts a fresh helper

// The helper program now named, and which setting named it.
std::pair<std::string, unsigned> NamedHelper() {
    std::lock_guard<std::mutex> lock(g_programMutex);
    if (!g_program.empty()) return {g_program, g_programSetting};
    // Beside the program in a build or a program folder; installed, in libexec.
    std::error_code error;
    const auto folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    const auto beside = folder / kHelperName;
    const auto installed = folder.parent_path() / "libexec/corvane" / kHelperName;
    const bool useInstalled =
        !std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error);
    return {(useInstalled ? installed : beside).string(), g_programSetting};
}

// Processor time a process has used, in clock ticks; -1 when it cannot be read.
long long ProcessorTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    // Fields after the command name, which may hold spaces, start after ")".
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return utime + stime;
}

// Whether the helper is still getting on with one file: it is stopped once
// it has used the limit in processor time, or has used none for as long. A
// busy machine that gives it little of a core slows it without stopping it.
class ProgressWatch {
  public:
    ProgressWatch(pid_t pid, std::chrono::milliseconds limit, const std::atomic<bool>* cancel)
        : pid_(pid),
          limitTicks_(limit.count() * ::sysconf(_SC_CLK_TCK) / 1000),
          limit_(limit),
          cancel_(cancel),
          lastProgress_(std::chrono::steady_clock::now()) {}

    // The longest one wait may last before the next look.
    std::chrono::milliseconds Slice() const { return std::min(limit_, kLook); }

    // Looked at only when a file takes longer than one slice, so that most
    // files cost no reading of /proc; the budget counts from the first look.
    bool GettingOn() {
        if (cancel_ && cancel_->load()) return false;
        const auto now = std::chrono::steady_clock::now();
        const long long ticks = ProcessorTicks(pid_);
        if (ticks < 0) return now - lastProgress_ < limit_;
        if (!startTicks_) startTicks_ = lastTicks_ = ticks;
        if (ticks - *startTicks_ > limitTicks_) return false;
        if (ticks != lastTicks_) {
            lastTicks_ = ticks;
            lastProgress_ = now;
        }
        return now - lastProgress_ < limit_;
    }

  private:
    static constexpr std::chrono::milliseconds kLook{100};
    pid_t pid_;
    long long limitTicks_;
    std::chrono::milliseconds limit_;
    const std::atomic<bool>* cancel_;  // borrowed; may be null
    std::optional<long long> startTicks_;
    long long lastTicks_ = -1;
    std::chrono::steady_clock::time_point lastProgress_;
};

// Which processors a helper's decoding threads may use: all of them when it
// decodes alone (OpenJPEG then splits one image over them), its own one
// when others decode beside it, so that the helpers share the processors
// instead of each starting a thread for every processor.
struct Placement {
    int ownCpu = -1;  // -1: every processor
};

void Place(pid_t pid, const Placement& placement) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (placement.ownCpu >= 0) {
        CPU_SET(placement.ownCpu, &cpus);
    } else if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) {
        return;
    }
    // Threads the helper starts for the next image inherit this.
    ::sched_setaffinity(pid, sizeof cpus, &cpus);
}

class Helper {
  public:
    ~Helper() { Stop(); }

    DicomContent Read(const std::string& path, const std::atomic<bool>* cancel,
                      const Placement& placement) {
        DicomContent content;
        Reply reply;
        if (!Ask(protocol::Request::Image, path, cancel, placement, reply, content.error)) {
            content.failure = Failure::Other;
            return content;
        }
        if (!Decode(reply.bytes, reply.header.pixels, reply.pixelsFd, content)) {
            Stop();
            content = DicomContent();
            content.error = kHelperStopped;
            content.failure = Failure::Other;
        }
        return content;
    }

    DicomdirContent ReadIndex(const std::string& path, const std::atomic<bool>* cancel) {
        DicomdirContent index;
        Reply reply;
        if (!Ask(protocol::Request::Index, path, cancel, Placement{}, reply, index.error))
            return index;
        if (!DecodeIndex(reply.bytes, index)) {
            Stop();
            index = DicomdirContent{kIndexUnreadable, {}};
        }
        return index;
    }

  private:
    struct Reply {
        ReplyHeader header{};
        FileDescriptor pixelsFd;
        std::string bytes;
    };

    // Sends one request and takes its reply; false, with error set, when the
    // helper cannot be started, was stopped or the read cancelled.
    bool Ask(protocol::Request kind, const std::string& path, const std::atomic<bool>* cancel,
             const Placement& placement, Reply& reply, std::string& error) {
        const auto [program, setting] = NamedHelper();
        if (setting != setting_) Stop();
        setting_ = setting;
        if (socket_.get() < 0 && !Start(program)) {
            error = std::string("The DICOM reader (") + kHelperName + ") cannot be started";
            return false;
        }
        Place(pid_, placement);
        std::string request;
        protocol::PutU32(request, std::uint32_t(kind));
        protocol::PutU32(request, std::uint32_t(path.size()));
        request += path;
        ProgressWatch watch(pid_, std::chrono::milliseconds(g_timeLimitMs.load()), cancel);
        if (!protocol::SendAll(socket_.get(), request.data(), request.size()) ||
            !Receive(reply, watch)) {
            Stop();
            error = cancel && cancel->load() ? kReadCancelled : kHelperStopped;
            return false;
        }
        return true;
    }

    static bool DecodeIndex(const std::string& bytes, DicomdirContent& index) {
        Blob blob(bytes);
        std::uint32_t length = 0, count = 0;
        if (!blob.U32(length) || !blob.Text(index.error, length) || !blob.U32(count)) return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            DirectoryRecord record;
            std::uint32_t inUse = 0;
            std::string fileId;
            if (!blob.U32(length) || !blob.Text(record.type, length) || !blob.U32(inUse) ||
                !blob.U32(length) || !blob.Text(fileId, length) || !blob.U32(length) ||
                !blob.Text(record.sopInstanceUid, length) || !blob.U32(length) ||
                !blob.Text(record.seriesUid, length)) {
                return false;
            }
            record.inUse = inUse != 0;
            for (std::size_t start = 0;;) {
                const std::size_t end = fileId.find('\\', start);
                record.fileId.push_back(fileId.substr(start, end - start));
                if (end == std::string::npos) break;
                start = end + 1;
            }
            index.records.push_back(std::move(record));
        }
        return true;
    }

    bool Start(const std::string& program) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
        FileDescriptor mine(pair[0]);
        FileDescriptor theirs(pair[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, theirs.get(), 0);
        char serve[] = "--serve";
        std::vector<char> name(program.begin(), program.end());
        name.push_back('\0');
        char* argv[] = {name.data(), serve, nullptr};
        pid_t pid = -1;
        const int result = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (result != 0) return false;
        pid_ = pid;
        socket_.Reset(mine.Release());
        return true;
    }

    void Stop() {
        mapping_.Unmap();
        socket_.Reset();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    bool WaitReadable(ProgressWatch& watch) {
        for (;;) {
            pollfd p{socket_.get(), POLLIN, 0};
            const int ready = ::poll(&p, 1, int(watch.Slice().count()));
            if (ready > 0) return true;
            if (ready < 0 && errno != EINTR) return false;
            if (!watch.GettingOn()) return false;
        }
    }

    bool ReceiveAll(char* data, std::size_t size, ProgressWatch& watch) {
        while (size > 0) {
            if (!WaitReadable(watch)) return false;
            const ssize_t got = ::recv(socket_.get(), data, size, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            data += got;
            size -= std::size_t(got);
        }
        return true;
    }

    bool Receive(Reply& reply, ProgressWatch& watch) {
        ReplyHeader& header = reply.header;
        char control[CMSG_SPACE(sizeof(int))];
        iovec io{&header, sizeof header};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (!WaitReadable(watch)) return false;
        const ssize_t got = ::recvmsg(socket_.get(), &message, MSG_WAITALL | MSG_CMSG_CLOEXEC);
        if (got != ssize_t(sizeof header) || header.magic != kMagic) return false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
                reply.pixelsFd.Reset(fd);
            }
        }
        // A reply is the helper's summary of one file: large only by pixels,
        // which come in shared memory.
        if (header.blobLength > kMaxReplyBytes) return false;
        reply.bytes.assign(header.blobLength, '\0');
        return ReceiveAll(reply.bytes.data(), reply.bytes.size(), watch);
    }

    bool Decode(const std::string& bytes, protocol::Pixels pixels, const FileDescriptor& pixelsFd,
                DicomContent& content) {
        Blob blob(bytes);
        std::uint32_t errorLength = 0, failure = 0, frames = 0, count = 0;
        std::uint64_t pixelsPerFrame = 0;
        if (!blob.U32(errorLength) || !blob.Text(content.error, errorLength) ||
            !blob.U32(failure) || failure > std::uint32_t(Failure::Other) || !blob.U32(frames) ||
            !blob.U64(pixelsPerFrame) || !blob.U32(count)) {
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t tag = 0, length = 0;
            DicomElement element;
            if (!blob.U32(tag) || !blob.Text(element.vr, 2) || !blob.U32(length) ||
                !blob.Text(element.bytes, length)) {
                return false;
            }
            content.elements.emplace(tag, std::move(element));
        }
        content.failure = Failure(failure);
        if (!DecodeDisplayValues(blob, frames, content)) return false;
        if (!content.error.empty()) return true;
        const std::size_t planes = content.colourAfterSamples ? 2 : 1;
        const std::size_t size = planes * std::size_t(frames) * std::size_t(pixelsPerFrame) * 4;
        if (pixels == protocol::Pixels::None || pixelsFd.get() < 0 || size == 0) return false;
        // A block the helper has let go of becomes the frames' own memory;
        // the shared one is filled again by the next file, so each frame
        // gets its own copy. The samples come first, then the colour planes.
        const std::shared_ptr<void> kept =
            pixels == protocol::Pixels::Handed ? MapHandedBlock(pixelsFd, size) : nullptr;
        auto* own = static_cast<std::uint32_t*>(kept.get());
        const std::uint32_t* shared = kept ? nullptr : mapping_.Map(pixelsFd, size);
        if (!own && !shared) return false;
        const std::size_t total = std::size_t(frames) * pixelsPerFrame;
        for (std::size_t plane = 0; plane < planes; ++plane) {
            std::vector<PixelBlock>& into = plane == 0 ? content.framePixels : content.frameColour;
            for (std::uint32_t f = 0; f < frames; ++f) {
                const std::size_t at = plane * total + f * pixelsPerFrame;
                if (own) {
                    into.push_back(PixelBlock::Within(own + at, pixelsPerFrame, kept));
                } else {
                    PixelBlock frame(pixelsPerFrame);
                    std::memcpy(frame.get(), shared + at, pixelsPerFrame * 4);
                    into.push_back(std::move(frame));
                }
            }
        }
        content.frames = int(frames);
        content.pixelsPerFrame = std::size_t(pixelsPerFrame);
        return true;
    }

    // Maps a block the helper has let go of, for as long as any frame in it
    // lives; null when it cannot. Only a block sealed against shrinking is
    // kept, since a block that shrank would fault our reads.
    static std::shared_ptr<void> MapHandedBlock(const FileDescriptor& fd, std::size_t size) {
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0 || std::size_t(info.st_size) < size) return nullptr;
        const int seals = ::fcntl(fd.get(), F_GET_SEALS);
        if (seals < 0 || !(seals & F_SEAL_SHRINK)) return nullptr;
        const std::size_t mapped = std::size_t(info.st_size);
        void* address = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
        if (address == MAP_FAILED) return nullptr;
        return std::shared_ptr<void>(address, [mapped](void* a) { ::munmap(a, mapped); });
    }

    static bool DecodeDisplayValues(Blob& blob, std::uint32_t frames, DicomContent& content) {
        std::uint32_t colour = 0, count = 0, lutEntries = 0;
        std::uint64_t firstMapped = 0;
        if (!blob.U32(colour) || !blob.U32(count) || count > std::max<std::uint32_t>(frames, 1))
            return false;
        content.colourAfterSamples = colour != 0;
        content.frameDisplay.resize(count);
        for (FrameDisplayTexts& f : content.frameDisplay) {
            for (std::string* text :
                 {&f.slope, &f.intercept, &f.centre, &f.width, &f.function, &f.position,
                  &f.orientation, &f.stackId, &f.temporalIndex, &f.bValue}) {
                std::uint32_t length = 0;
                if (!blob.U32(length) || !blob.Text(*text, length)) return false;
            }
        }
        std::string table;
        if (!blob.U64(firstMapped) || !blob.U32(lutEntries) || lutEntries > 65536 ||
            !blob.Text(table, std::size_t(lutEntries) * 2)) {
            return false;
        }
        content.modalityLut.firstMapped = std::int64_t(firstMapped);
        content.modalityLut.data.resize(lutEntries);
        if (!table.empty())
            std::memcpy(content.modalityLut.data.data(), table.data(), table.size());
        std::uint32_t unitsLength = 0, spacingLength = 0, regions = 0;
        if (!blob.U32(unitsLength) || unitsLength > 64 ||
            !blob.Text(content.valueUnits, unitsLength) || !blob.U32(spacingLength) ||
            spacingLength > 64 || !blob.Text(content.groupPixelSpacing, spacingLength) ||
            !blob.U32(regions) || regions > kMaxUltrasoundRegions)
            return false;
        content.ultrasoundRegions.resize(regions);
        for (UltrasoundRegion& r : content.ultrasoundRegions) {
            for (std::uint32_t* v : {&r.x0, &r.y0, &r.x1, &r.y1, &r.unitsX, &r.unitsY}) {
                if (!blob.U32(*v)) return false;
            }
            for (double* d : {&r.deltaX, &r.deltaY}) {
                std::uint64_t bits = 0;
                if (!blob.U64(bits)) return false;
                std::memcpy(d, &bits, sizeof bits);
            }
        }
        return true;
    }

    SharedMapping mapping_;
    FileDescriptor socket_;
    pid_t pid_ = -1;
    unsigned setting_ = 0;  // the helper setting in force when the helper started
};

}  // namespace

void SetHelperProgram(const std::string& program) {
    std::lock_guard<std::mutex> lock(g_programMutex);
    g_program = program;
    ++g_programSetting;
}

void SetHelperTimeLimit(std::chrono::milliseconds limit) {
    g_timeLimitMs = limit.count();
}

namespace {

// Helpers for the threads that read at the same time, one each; an idle
// helper is kept for the next read, up to one per processor.
class HelperPool {
  public:
    DicomContent Read(const std::string& path, const std::atomic<bool>* cancel) {
        Placement placement;
        std::unique_ptr<Helper> helper = Acquire(placement);
        DicomContent content = helper->Read(path, cancel, placement);
        Release(std::move(helper));
        return content;
    }

    DicomdirContent ReadIndex(const std::string& path, const std::atomic<bool>* cancel) {
        Placement placement;
        std::unique_ptr<Helper> helper = Acquire(placement);
        DicomdirContent index = helper->ReadIndex(path, cancel);
        Release(std::move(helper));
        return index;
    }

    void Trim(std::size_t keep) {
        std::vector<std::unique_ptr<Helper>> stopping;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            while (idle_.size() > keep) {
                stopping.push_back(std::move(idle_.back()));
                idle_.pop_back();
            }
        }
        // Stopped outside the lock: each waits for its process to end.
    }

  private:
    std::unique_ptr<Helper> Acquire(Placement& placement) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The processors this process may use, in order; a helper decoding
        // beside others takes the next one of them.
        cpu_set_t allowed;
        if (++busy_ > 1 && ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 &&
            CPU_COUNT(&allowed) > 1) {
            int wanted = int(nextCpu_++ % unsigned(CPU_COUNT(&allowed)));
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
                if (CPU_ISSET(cpu, &allowed) && wanted-- == 0) {
                    placement.ownCpu = cpu;
                    break;
                }
            }
        }
        if (idle_.empty()) return std::make_unique<Helper>();
        std::unique_ptr<Helper> helper = std::move(idle_.back());
        idle_.pop_back();
        return helper;
    }
    void Release(std::unique_ptr<Helper> helper) {
        std::lock_guard<std::mutex> lock(mutex_);
        --busy_;
        if (idle_.size() < std::max(1u, std::thread::hardware_concurrency())) {
            idle_.push_back(std::move(helper));
        }
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<Helper>> idle_;
    unsigned busy_ = 0;
    unsigned nextCpu_ = 0;
};

HelperPool& ThePool() {
    static HelperPool pool;
    return pool;
}

}  // namespace

DicomContent ReadIsolated(const std::string& path, const std::atomic<bool>* cancel) {
    return ThePool().Read(path, cancel);
}

DicomdirContent ReadDicomdirIsolated(const std::string& path, const std::atomic<bool>* cancel) {
    return ThePool().ReadIndex(path, cancel);
}

void KeepIdleHelpers(std::size_t count) {
    ThePool().Trim(count);
}

}  // namespace dcmreader
