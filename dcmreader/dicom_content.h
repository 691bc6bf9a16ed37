#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dcmreader/pixel_block.h"

namespace dcmreader {

// One attribute as read from the file: its VR code and raw value bytes in
// little-endian order.
struct DicomElement {
    std::string vr;
    std::string bytes;
};

// What reading one file gave: an error text, or the file's attributes and
// every frame's samples.
struct DicomContent {
    std::string error;
    std::map<std::uint32_t, DicomElement> elements;  // keyed by group << 16 | element
    int frames = 0;
    std::size_t pixelsPerFrame = 0;
    std::vector<PixelBlock> framePixels;  // one block per frame
};

constexpr std::uint32_t TagKey(unsigned group, unsigned element) {
    return std::uint32_t(group) << 16 | std::uint32_t(element & 0xFFFF);
}

// Hands out room for count samples, or null when it cannot.
using PixelAllocator = std::function<std::uint32_t*(std::size_t count)>;

}  // namespace dcmreader
