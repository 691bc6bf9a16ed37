#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace dcmreader {

// Sole owner of one image's 32-bit samples. Large blocks come from a pool of
// huge-page regions that a background thread faults in ahead of use, so that
// filling a catalogue of hundreds of images does not pay a page fault per
// 4 KB; small ones come from the heap. Contents start undefined. A block may
// also lie inside memory it shares with others (the frames of one file in a
// mapping handed over by the reader's helper).
class PixelBlock {
  public:
    PixelBlock() = default;
    // Throws std::bad_alloc when the memory cannot be had.
    explicit PixelBlock(std::size_t count);
    // The count samples at data, inside memory that keeper holds for as long
    // as any block within it lives; the pages wholly inside a block go back
    // to the system when it does.
    static PixelBlock Within(std::uint32_t* data, std::size_t count, std::shared_ptr<void> keeper);
    ~PixelBlock() { reset(); }
    PixelBlock(PixelBlock&& other) noexcept;
    PixelBlock& operator=(PixelBlock&& other) noexcept;
    PixelBlock(const PixelBlock&) = delete;
    PixelBlock& operator=(const PixelBlock&) = delete;

    std::uint32_t* get() const { return data_; }
    void reset();

  private:
    std::uint32_t* data_ = nullptr;
    void* region_ = nullptr;        // the pool region it was carved from; null for heap blocks
    std::shared_ptr<void> keeper_;  // set for blocks inside a shared mapping
    std::size_t bytes_ = 0;         // of a block inside a shared mapping
};

}  // namespace dcmreader
