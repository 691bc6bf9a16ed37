#pragma once

// Turning an image GDCM has read into widened samples: the whole image at
// once, or an encapsulated multi-frame image one frame at a time.

#include <gdcmFragment.h>
#include <gdcmImage.h>
#include <gdcmImageReader.h>

#include <cstdint>
#include <functional>
#include <string>

#include "dcmreader/dicom_content.h"
#include "dcmreader/gdcm_tag.h"
#include "dcmreader/pixel_widening.h"

namespace dcmreader {

// Decoded images above this size are refused rather than allocated.
constexpr std::uint64_t kMaxPixelBytes = std::uint64_t(1) << 31;

// Rows, columns and frames of image into layout: an error text for a size
// that is not valid or too large, else empty.
std::string ImageSize(const gdcm::Image& image, PixelLayout& layout);

// Decodes the image reader holds whole and widens it into room from allocate;
// an encapsulated multi-frame image with a fragment a frame goes a frame at
// a time. An error text, or empty.
std::string TakePixels(gdcm::ImageReader& reader, const PixelAllocator& allocate,
                       DicomContent& content);

// Puts the compressed bytes of a frame into fragment; false when it cannot.
using FrameFragment = std::function<bool(unsigned frame, gdcm::Fragment& fragment)>;

// Decodes an encapsulated multi-frame image (layout as ImageSize gave it) one
// frame at a time, each frame widened into its place as it comes: the whole
// decoded image, and the codec's copies of it, never exist at once. False
// when a frame cannot be had or decoded, or differs from the first: the
// caller then decodes the file whole.
bool TakeFrameByFrame(const gdcm::Image& image, PixelLayout layout, const FrameFragment& fragmentOf,
                      const PixelAllocator& allocate, DicomContent& content);

// Gives image the Bits Stored of a frame's codestream, as GDCM does when it
// reads and decodes a whole file. False when the two differ in more than
// that, or the codestream's header cannot be read alone (JPEG): such a file
// is read whole, so that GDCM's corrections apply.
bool TakeCodestreamFormat(gdcm::Image& image, const gdcm::Fragment& fragment);

}  // namespace dcmreader
