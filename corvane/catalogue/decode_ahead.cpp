/*
 * Reads DICOM files on worker threads ahead of the builder, which takes each result by index in
 * file order. A worker claims the next index only while it lies within window_ files of the one
 * being taken and the results not yet taken stay under kMaxWaitingBytes. Take drops the results
 * the builder skipped and waits for its own. Index files, XV files and reads that throw yield an
 * empty FileRead, which tells the builder to read that file in turn.
 */
#include "corvane/catalogue/decode_ahead.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>

#include "common/version/version_file.h"
#include "corvane/export/xv_file.h"
#include "corvane/export/xv_sidecar.h"
#include "dcmreader/isolated_reader.h"

namespace corvane {
namespace {

std::size_t PixelBytesOf(const CiDcmLib& reader) {
    // Negative frame counts count as none; 100 frames of 262144 pixels give 104857600 bytes.
    return std::size_t(std::max(reader.GetNumberOfFrames(), 0)) * reader.GetPixelsPerFrame() * 4;
}

}  // namespace

bool IsIndexFile(const std::string& path) {
    const std::string dicomdir = "DICOMDIR";
    if (path.size() >= dicomdir.size() &&
        path.compare(path.size() - dicomdir.size(), dicomdir.size(), dicomdir) == 0) {
        return true;
    }
    if (IsXvSidecarName(path)) return true;
    std::error_code error;
    // The size is checked first, so only files of exactly 18 bytes are parsed as version files; on
    // a size error file_size returns a value that is not 18.
    return std::filesystem::file_size(path, error) == 18 && !error &&
           version::ParseVersionFile(path).has_value();
}

bool IsReadInTurn(const std::string& path) {
    return IsIndexFile(path) || HasXvSignature(path);
}

DecodeAhead::FileRead ReadOutOfTurn(const std::string& path, const std::atomic<bool>* cancel) {
    DecodeAhead::FileRead read;
    if (IsReadInTurn(path)) return read;
    try {
        auto reader = std::make_unique<CiDcmLib>();
        reader->SetFilename(path);
        reader->SetCancelFlag(cancel);
        read.error = reader->Read();
        read.reader = std::move(reader);
    } catch (const std::exception&) {
        // Read again in turn, where the failure is reported.
        read = DecodeAhead::FileRead();
    }
    return read;
}

int DefaultDecoders() {
    // hardware_concurrency may answer 0, hence the floor of 1.
    const long cores = std::max(1u, std::thread::hardware_concurrency());
    // Each file read at once may hold a few hundred megabytes in its helper.
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
    const long gigabytes =
        pages > 0 && pageSize > 0 ? long(double(pages) * double(pageSize) / (1 << 30)) : 1;
    // One decoder per core and per whole gigabyte, within 1 to 16: 8 cores and 6 GiB give 6, 32
    // cores and 64 GiB give 16, and an unreadable memory size gives 1.
    return int(std::clamp(std::min(cores, gigabytes), 1L, 16L));
}

DecodeAhead::DecodeAhead(const std::vector<std::string>& files, int decoders,
                         const platform::StopToken& stop)
    : files_(files), stop_(stop), window_(std::size_t(std::max(decoders, 1)) + 1) {
    try {
        for (int i = 0; i < std::max(decoders, 1); ++i) threads_.emplace_back([this] { Work(); });
    } catch (...) {
        StopThreads();  // the destructor does not run for a constructor that throws
        throw;
    }
}

DecodeAhead::~DecodeAhead() {
    StopThreads();
    dcmreader::KeepIdleHelpers(1);
}

void DecodeAhead::StopThreads() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancel_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

bool DecodeAhead::MayStart() const {
    if (next_ >= files_.size()) return false;
    // The file the builder waits for starts whatever the byte budget, so the builder cannot stall
    // on it.
    if (next_ == taken_) return true;  // the builder waits for it
    return next_ < taken_ + window_ && waitingBytes_ < kMaxWaitingBytes;
}

void DecodeAhead::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return cancel_ || stop_.StopRequested() || MayStart(); });
        if (cancel_ || stop_.StopRequested()) return;
        const std::size_t index = next_++;
        // Creating the slot, not yet done, gives Take an entry to wait on.
        slots_[index];
        // Reading without the lock lets other workers and Take go on; cancel_ reaches the reader,
        // so StopThreads can end a read in progress.
        lock.unlock();
        FileRead read = ReadOutOfTurn(files_[index], &cancel_);
        const std::size_t bytes = read.reader ? PixelBytesOf(*read.reader) : 0;
        lock.lock();
        // The builder has moved past this file, so the read is dropped together with its reader.
        if (index < taken_) continue;  // no longer wanted
        Slot& slot = slots_[index];
        slot.done = true;
        slot.read = std::move(read);
        slot.bytes = bytes;
        waitingBytes_ += bytes;
        changed_.notify_all();
    }
}

std::optional<DecodeAhead::FileRead> DecodeAhead::Take(std::size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    // An index already taken or skipped answers an empty read, so that file is read in turn.
    if (index < taken_) return FileRead();
    // Files skipped over are dropped, and the threads may move on.
    for (auto it = slots_.begin(); it != slots_.end() && it->first < index;) {
        waitingBytes_ -= it->second.bytes;
        it = slots_.erase(it);
    }
    taken_ = index;
    // A jump ahead makes the workers skip the files in between.
    next_ = std::max(next_, index);
    changed_.notify_all();
    // Stops are looked at now and then: a stop does not notify.
    while (!slots_[index].done) {
        if (stop_.StopRequested()) return std::nullopt;
        changed_.wait_for(lock, std::chrono::milliseconds(50));
    }
    Slot slot = std::move(slots_[index]);
    slots_.erase(index);
    waitingBytes_ -= slot.bytes;
    // Moving taken_ on and notifying frees window and byte budget for the next files.
    taken_ = index + 1;
    changed_.notify_all();
    return std::move(slot.read);
}

}  // namespace corvane
