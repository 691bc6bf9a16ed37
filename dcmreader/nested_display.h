#pragma once

#include <vector>

#include "dcmreader/dicom_content.h"
#include "dcmreader/element_walker.h"

namespace dcmreader {

// Gathers the display values that sit in sequences (the functional groups
// of enhanced multi-frame files and the Modality LUT Sequence) as a walk of
// the top-level elements passes them, the way the helper's library gives
// them.
class NestedDisplay {
  public:
    NestedDisplay(const ElementWalker& walker, const unsigned char* data)
        : walker_(walker), data_(data) {}

    // Looks into element when it is one of those sequences; false when its
    // structure does not hold.
    bool Visit(const WalkedElement& element);
    // Hands what was gathered to content, for its frames.
    void Finish(int frames, bool signedPixels, DicomContent& content) const;

  private:
    FrameDisplayTexts Group(const WalkedElement& item, FrameDisplayTexts base) const;
    // The measurement units code value a Real World Value Mapping item names.
    std::string UnitsOf(const std::vector<WalkedElement>& mappingItem) const;
    // Of a functional group item's Real World Value Mapping.
    std::string GroupUnits(const std::vector<WalkedElement>& group) const;
    // The Pixel Spacing text of a functional group item's Pixel Measures.
    std::string GroupSpacing(const std::vector<WalkedElement>& group) const;
    UltrasoundRegion RegionOf(const std::vector<WalkedElement>& item) const;

    const ElementWalker& walker_;
    const unsigned char* data_;
    std::vector<WalkedElement> shared_;  // elements of the shared groups' first item
    std::vector<std::vector<WalkedElement>> perFrame_;
    std::vector<WalkedElement> lutItem_;  // elements of the Modality LUT's first item
    std::vector<WalkedElement> rwvItem_;  // of a Real World Value Mapping's, at the top
    std::vector<std::vector<WalkedElement>> ultrasoundRegions_;
    bool hasShared_ = false;
    bool hasPerFrame_ = false;
};

}  // namespace dcmreader
