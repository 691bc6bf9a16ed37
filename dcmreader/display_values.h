#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/dicom_tags/tags.h"
#include "dcmreader/dicom_content.h"

namespace dcmreader {

// The elements of a functional group's items that texts holds (Rescale
// Slope and Intercept, Window Center and Width, VOI LUT Function, Image
// Position and Orientation, Stack ID, and the binary Temporal Position Index
// and Diffusion b-value): sets the field tag names to value without its
// padding. Other tags and empty values leave texts as they are.
void TakeDisplayValue(std::uint32_t tag, std::string_view value, FrameDisplayTexts& texts);

// The functional group sequences whose first items hold those elements.
inline constexpr tags::Tag kFrameGroupSequences[] = {tags::kPixelValueTransformationSequence,
                                                     tags::kFrameVOILUTSequence,
                                                     tags::kPlanePositionSequence,
                                                     tags::kPlaneOrientationSequence,
                                                     tags::kFrameContentSequence,
                                                     tags::kMRDiffusionSequence};

// A text value without its padding (trailing blanks and zeros, leading blanks).
std::string TrimmedText(std::string_view value);

// The Modality LUT of a Descriptor's first two words (entries, 0 for 65536,
// and the first mapped value, signed with the pixels) and dataWords words of
// LUT Data given by word(i); no table when the data is shorter than its
// entries.
ModalityLutValues ModalityLutOf(std::uint16_t entries, std::uint16_t firstMapped, bool signedPixels,
                                std::size_t dataWords,
                                const std::function<std::uint16_t(std::size_t)>& word);

}  // namespace dcmreader
