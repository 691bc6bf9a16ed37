#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace dcmreader {

// One attribute as read from the file: its VR code and raw value bytes in
// little-endian order.
struct DicomElement {
    std::string vr;
    std::string bytes;
};

// A block of 32-bit samples owned by whoever produced it (heap or mapping).
class PixelMemory {
  public:
    virtual ~PixelMemory() = default;
    virtual const std::uint32_t* data() const = 0;
};

// What reading one file gave: an error text, or the file's attributes and
// every frame's samples.
struct DicomContent {
    std::string error;
    std::map<std::uint32_t, DicomElement> elements;  // keyed by group << 16 | element
    int frames = 0;
    std::size_t pixelsPerFrame = 0;
    std::unique_ptr<PixelMemory> pixels;
};

constexpr std::uint32_t TagKey(unsigned group, unsigned element) {
    return std::uint32_t(group) << 16 | std::uint32_t(element & 0xFFFF);
}

// Hands out room for count samples, or null when it cannot.
using PixelAllocator = std::function<std::uint32_t*(std::size_t count)>;

}  // namespace dcmreader
