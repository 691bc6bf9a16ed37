#include "dcmreader/pixel_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace dcmreader {
namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kRegionBytes = std::size_t(8) << 20;
// Smaller blocks are cheap enough from the heap.
constexpr std::size_t kPooledFrom = std::size_t(64) << 10;
constexpr std::size_t kAlignment = 64;

// One mapping, aligned to a huge page, that blocks are carved from in order.
struct Region {
    char* base = nullptr;
    std::size_t size = 0;
    std::size_t used = 0;
    std::size_t live = 0;  // blocks not yet given back
    bool single = false;   // holds one large block and goes with it
};

Region* MapRegion(std::size_t size, bool touch) {
    // Over-map by a huge page so that the region can start on one.
    const std::size_t mapped = size + kHugePage;
    void* address =
        ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) return nullptr;
    char* start = static_cast<char*>(address);
    char* base = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1) &
                                         ~std::uintptr_t(kHugePage - 1));
    if (base > start) ::munmap(start, std::size_t(base - start));
    const std::size_t tail = std::size_t(start + mapped - (base + size));
    if (tail > 0) ::munmap(base + size, tail);
    ::madvise(base, size, MADV_HUGEPAGE);
    if (touch) {
        const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
        for (std::size_t offset = 0; offset < size; offset += page) base[offset] = 0;
    }
    return new Region{base, size, 0, 0, false};
}

void UnmapRegion(Region* region) {
    ::munmap(region->base, region->size);
    delete region;
}

// Hands out blocks from the current region; a background thread keeps one
// region mapped and faulted in as the spare, so that a scan rarely waits for
// the kernel to clear memory. Regions whose blocks have all gone are kept,
// faulted in, for the next scan (a new catalogue usually follows the one
// just closed), and given back to the system once none has been wanted for
// a while.
class Pool {
  public:
    Pool() {
        std::thread([this] { PrepareSpares(); }).detach();
    }

    void* Take(std::size_t bytes, Region** owner) {
        bytes = (bytes + kAlignment - 1) / kAlignment * kAlignment;
        std::unique_lock<std::mutex> lock(mutex_);
        if (bytes > kRegionBytes / 2) {
            // A block of its own: no spare could have held it anyway.
            lock.unlock();
            Region* own = MapRegion((bytes + kHugePage - 1) / kHugePage * kHugePage, false);
            if (!own) return nullptr;
            own->used = bytes;
            own->live = 1;
            own->single = true;
            *owner = own;
            return own->base;
        }
        if (!current_ || current_->size - current_->used < bytes) {
            if (current_ && current_->live == 0) Retain(current_);
            current_ = spare_ ? std::exchange(spare_, nullptr) : TakeRetained();
            if (!current_) current_ = MapRegion(kRegionBytes, false);
            wanted_ = true;
            wake_.notify_one();
            if (!current_) return nullptr;
        }
        void* block = current_->base + current_->used;
        current_->used += bytes;
        ++current_->live;
        ++liveBlocks_;
        *owner = current_;
        return block;
    }

    void Give(Region* region) {
        if (region->single) {
            UnmapRegion(region);
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        --liveBlocks_;
        if (--region->live == 0 && region != current_) Retain(region);
        if (liveBlocks_ == 0) {
            if (current_) Retain(std::exchange(current_, nullptr));
            if (spare_) Retain(std::exchange(spare_, nullptr));
            wanted_ = false;
        }
    }

  private:
    // Kept regions not wanted for this long go back to the system.
    static constexpr std::chrono::seconds kKeepUnwanted{10};

    void Retain(Region* region) {
        region->used = 0;
        retained_.push_back(region);
        lastUse_ = std::chrono::steady_clock::now();
        wake_.notify_one();
    }

    Region* TakeRetained() {
        if (retained_.empty()) return nullptr;
        Region* region = retained_.back();
        retained_.pop_back();
        lastUse_ = std::chrono::steady_clock::now();
        return region;
    }

    void PrepareSpares() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (wanted_ && !spare_) {
                wanted_ = false;
                if ((spare_ = TakeRetained())) continue;
                lock.unlock();
                Region* prepared = MapRegion(kRegionBytes, true);
                lock.lock();
                if (!prepared) continue;
                if (spare_ || liveBlocks_ == 0) {
                    UnmapRegion(prepared);  // no longer wanted
                } else {
                    spare_ = prepared;
                }
                continue;
            }
            if (retained_.empty()) {
                wake_.wait(lock);
                continue;
            }
            const auto deadline = lastUse_ + kKeepUnwanted;
            if (wake_.wait_until(lock, deadline) == std::cv_status::timeout &&
                std::chrono::steady_clock::now() >= lastUse_ + kKeepUnwanted) {
                for (Region* region : std::exchange(retained_, {})) UnmapRegion(region);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    Region* current_ = nullptr;
    Region* spare_ = nullptr;
    std::vector<Region*> retained_;                  // empty regions, still faulted in
    std::chrono::steady_clock::time_point lastUse_;  // of the kept regions
    bool wanted_ = false;
    std::size_t liveBlocks_ = 0;
};

Pool& ThePool() {
    // Never destroyed: blocks may be given back while the program ends.
    static Pool* const pool = new Pool;
    return *pool;
}

}  // namespace

PixelBlock::PixelBlock(std::size_t count) {
    if (count == 0) return;
    if (count > SIZE_MAX / sizeof(std::uint32_t)) throw std::bad_alloc();
    const std::size_t bytes = count * sizeof(std::uint32_t);
    if (bytes < kPooledFrom) {
        data_ = new std::uint32_t[count];
        return;
    }
    Region* region = nullptr;
    void* block = ThePool().Take(bytes, &region);
    if (!block) throw std::bad_alloc();
    data_ = static_cast<std::uint32_t*>(block);
    region_ = region;
}

PixelBlock PixelBlock::Within(std::uint32_t* data, std::size_t count,
                              std::shared_ptr<void> keeper) {
    PixelBlock block;
    block.data_ = data;
    block.keeper_ = std::move(keeper);
    block.bytes_ = count * sizeof(std::uint32_t);
    return block;
}

PixelBlock::PixelBlock(PixelBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      region_(std::exchange(other.region_, nullptr)),
      keeper_(std::move(other.keeper_)),
      bytes_(std::exchange(other.bytes_, 0)) {}

PixelBlock& PixelBlock::operator=(PixelBlock&& other) noexcept {
    if (this != &other) {
        reset();
        data_ = std::exchange(other.data_, nullptr);
        region_ = std::exchange(other.region_, nullptr);
        keeper_ = std::move(other.keeper_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void PixelBlock::reset() {
    if (keeper_) {
        // A frame dropped from a file whose other frames are kept gives its
        // pages back now, not when the last of them goes.
        const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
        const std::uintptr_t start =
            (reinterpret_cast<std::uintptr_t>(data_) + page - 1) & ~(page - 1);
        const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data_) + bytes_) & ~(page - 1);
        if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_REMOVE);
        keeper_.reset();
        bytes_ = 0;
    } else if (region_) {
        ThePool().Give(static_cast<Region*>(region_));
    } else {
        delete[] data_;
    }
    data_ = nullptr;
    region_ = nullptr;
}

}  // namespace dcmreader
