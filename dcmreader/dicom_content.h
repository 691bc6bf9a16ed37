#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/dicom_tags/tags.h"
#include "dcmreader/pixel_block.h"

namespace dcmreader {

// One attribute as read from the file: its VR code and raw value bytes in
// little-endian order.
struct DicomElement {
    std::string vr;
    std::string bytes;
};

// The display values of one frame of an enhanced multi-frame file, from
// its functional groups (per frame, else shared), as the file's texts;
// empty where neither gives one. Beside them, where the frame lies (Plane
// Position and Plane Orientation) and which stack it belongs to: its Stack
// ID, Temporal Position Index and diffusion b-value.
struct FrameDisplayTexts {
    std::string slope, intercept, centre, width, function;
    std::string position, orientation;
    std::string stackId, temporalIndex, bValue;
};

// The first item of a Modality LUT Sequence: stored values from firstMapped
// on index data.
struct ModalityLutValues {
    std::int64_t firstMapped = 0;
    std::vector<std::uint16_t> data;
};

// One region of a Sequence of Ultrasound Regions: its pixel bounds
// (inclusive) and what a pixel measures there: Physical Units X and Y
// Direction codes (3 is cm) and Physical Delta X and Y.
struct UltrasoundRegion {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::uint32_t unitsX = 0, unitsY = 0;
    double deltaX = 0.0, deltaY = 0.0;
};

// Why a file gave no image, for those who treat the kinds apart: a file
// that is not DICOM at all, a valid DICOM object without an image (a report,
// a structure set, a waveform), or any other failure.
enum class Failure : std::uint32_t { None = 0, NotDicom = 1, NoImage = 2, Other = 3 };

constexpr const char* kNotDicom = "Not a DICOM file";
constexpr const char* kNoImage = "No image in the file";

// What reading one file gave: an error text, or the file's attributes and
// every frame's samples.
struct DicomContent {
    std::string error;
    Failure failure = Failure::None;                 // Other whenever error is set and no kind fits
    std::map<std::uint32_t, DicomElement> elements;  // keyed by group << 16 | element
    int frames = 0;
    std::size_t pixelsPerFrame = 0;
    std::vector<PixelBlock> framePixels;  // one block per frame
    // Colour images also keep every frame's colour, 0x00RRGGBB per pixel.
    std::vector<PixelBlock> frameColour;
    // Set by the helper's parse when the allocated samples are followed by
    // as many colour values.
    bool colourAfterSamples = false;
    std::vector<FrameDisplayTexts> frameDisplay;  // empty unless the file has functional groups
    ModalityLutValues modalityLut;                // no data unless the file has the sequence
    // The units of the values a Real World Value Mapping names (its
    // Measurement Units Code Value, such as "mm2/s"); empty when it names none.
    std::string valueUnits;
    // Pixel Spacing that sits in the functional groups' Pixel Measures
    // (shared, else the first frame's), as the file writes it; empty for none.
    std::string groupPixelSpacing;
    std::vector<UltrasoundRegion> ultrasoundRegions;  // at most kMaxUltrasoundRegions
};

constexpr std::size_t kMaxUltrasoundRegions = 64;

constexpr std::uint32_t TagKey(unsigned group, unsigned element) {
    return std::uint32_t(group) << 16 | std::uint32_t(element & 0xFFFF);
}

// Hands out room for count samples, or null when it cannot.
using PixelAllocator = std::function<std::uint32_t*(std::size_t count)>;

}  // namespace dcmreader
