#pragma once

#include <cstddef>
#include <cstdint>

namespace dcmreader {

// Sole owner of one image's 32-bit samples. Large blocks come from a pool of
// huge-page regions that a background thread faults in ahead of use, so that
// filling a catalogue of hundreds of images does not pay a page fault per
// 4 KB; small ones come from the heap. Contents start undefined.
class PixelBlock {
  public:
    PixelBlock() = default;
    // Throws std::bad_alloc when the memory cannot be had.
    explicit PixelBlock(std::size_t count);
    ~PixelBlock() { reset(); }
    PixelBlock(PixelBlock&& other) noexcept;
    PixelBlock& operator=(PixelBlock&& other) noexcept;
    PixelBlock(const PixelBlock&) = delete;
    PixelBlock& operator=(const PixelBlock&) = delete;

    std::uint32_t* get() const { return data_; }
    void reset();

  private:
    std::uint32_t* data_ = nullptr;
    void* region_ = nullptr;  // the pool region it was carved from; null for heap blocks
};

}  // namespace dcmreader
