/*
 * Collects, during ReadNative's single walk of the top-level elements, the items of the functional
 * group, Modality LUT, Real World Value Mapping and ultrasound region sequences as lists of
 * WalkedElement, which locate values by offset. Visit only records; nothing is decoded until
 * Finish, which must run after the walk and once the frame count is known. Finish layers each
 * frame's own group over the shared one, picks units and pixel spacing, converts ultrasound
 * regions and builds the modality LUT. Values are read through walker_ and data_, so both must
 * outlive this object.
 */
#include "dcmreader/nested_display.h"

#include <string_view>

#include "dcmreader/display_values.h"

namespace dcmreader {
namespace {

// The sequence tags Visit dispatches on.
constexpr std::uint32_t kShared = tags::kSharedFunctionalGroupsSequence.Key();
constexpr std::uint32_t kPerFrame = tags::kPerFrameFunctionalGroupsSequence.Key();
constexpr std::uint32_t kModalityLut = tags::kModalityLUTSequence.Key();
constexpr std::uint32_t kRealWorldValueMapping = tags::kRealWorldValueMappingSequence.Key();

// Elements of a sequence's first item.
bool FirstItem(const ElementWalker& walker, const WalkedElement& sequence,
               std::vector<WalkedElement>& out) {
    // Appends only item 0's elements to out, and stops the walk on reaching the second item; out
    // is not cleared first.
    return walker.WalkItems(sequence, [&](int item, const WalkedElement& e) {
        if (item > 0) return false;
        out.push_back(e);
        return true;
    });
}

}  // namespace

bool NestedDisplay::Visit(const WalkedElement& e) {
    if (e.tag == kShared) {
        // Set even when the sequence has no items, so Finish still fills frameDisplay.
        hasShared_ = true;
        return FirstItem(walker_, e, shared_);
    }
    if (e.tag == kPerFrame) {
        hasPerFrame_ = true;
        return walker_.WalkItems(e, [&](int item, const WalkedElement& inner) {
            // Item i becomes frame i's group, and perFrame_ grows to the largest item index plus
            // one.
            if (std::size_t(item) >= perFrame_.size()) perFrame_.resize(std::size_t(item) + 1);
            perFrame_[std::size_t(item)].push_back(inner);
            return true;
        });
    }
    if (e.tag == kModalityLut) return FirstItem(walker_, e, lutItem_);
    if (e.tag == kRealWorldValueMapping) return FirstItem(walker_, e, rwvItem_);
    if (e.tag == tags::kSequenceOfUltrasoundRegions.Key()) {
        return walker_.WalkItems(e, [&](int item, const WalkedElement& inner) {
            // Items past kMaxUltrasoundRegions are skipped, but the walk goes on so that their
            // structure is still checked.
            if (std::size_t(item) >= kMaxUltrasoundRegions) return true;
            if (std::size_t(item) >= ultrasoundRegions_.size())
                ultrasoundRegions_.resize(std::size_t(item) + 1);
            ultrasoundRegions_[std::size_t(item)].push_back(inner);
            return true;
        });
    }
    // Every other element is accepted as it stands.
    return true;
}

std::string NestedDisplay::UnitsOf(const std::vector<WalkedElement>& mappingItem) const {
    for (const WalkedElement& e : mappingItem) {
        if (e.tag != tags::kMeasurementUnitsCodeSequence.Key()) continue;
        std::vector<WalkedElement> code;
        // Only the first Measurement Units Code Sequence is looked at: if its item cannot be
        // walked, no later one is tried.
        if (!FirstItem(walker_, e, code)) return std::string();
        for (const WalkedElement& c : code) {
            if (c.tag == tags::kCodeValue.Key() && c.length != kUndefinedLength)
                return TrimmedText(
                    std::string_view(reinterpret_cast<const char*>(data_ + c.value), c.length));
        }
    }
    return std::string();
}

std::string NestedDisplay::GroupUnits(const std::vector<WalkedElement>& group) const {
    for (const WalkedElement& e : group) {
        std::vector<WalkedElement> mapping;
        // The first Real World Value Mapping whose first item walks gives the units, even when
        // they are empty.
        if (e.tag == kRealWorldValueMapping && FirstItem(walker_, e, mapping))
            return UnitsOf(mapping);
    }
    return std::string();
}

std::string NestedDisplay::GroupSpacing(const std::vector<WalkedElement>& group) const {
    for (const WalkedElement& e : group) {
        std::vector<WalkedElement> measures;
        if (e.tag != tags::kPixelMeasuresSequence.Key() || !FirstItem(walker_, e, measures))
            continue;
        for (const WalkedElement& m : measures) {
            if (m.tag == tags::kPixelSpacing.Key() && m.length != kUndefinedLength)
                return TrimmedText(
                    std::string_view(reinterpret_cast<const char*>(data_ + m.value), m.length));
        }
    }
    return std::string();
}

UltrasoundRegion NestedDisplay::RegionOf(const std::vector<WalkedElement>& item) const {
    UltrasoundRegion region;
    for (const WalkedElement& e : item) {
        const std::uint32_t tag = e.tag;
        // The value's length picks how it is read: 4 bytes as bounds, 2 as unit codes, 8 as
        // physical deltas. Elements of any other length leave the region's defaults.
        if (e.length == 4) {
            const std::uint32_t v = walker_.U32(e.value);
            if (tag == tags::kRegionLocationMinX0.Key()) region.x0 = v;
            if (tag == tags::kRegionLocationMinY0.Key()) region.y0 = v;
            if (tag == tags::kRegionLocationMaxX1.Key()) region.x1 = v;
            if (tag == tags::kRegionLocationMaxY1.Key()) region.y1 = v;
        } else if (e.length == 2) {
            const std::uint32_t v = walker_.U16(e.value);
            if (tag == tags::kPhysicalUnitsXDirection.Key()) region.unitsX = v;
            if (tag == tags::kPhysicalUnitsYDirection.Key()) region.unitsY = v;
        } else if (e.length == 8) {
            if (tag == tags::kPhysicalDeltaX.Key()) region.deltaX = walker_.F64(e.value);
            if (tag == tags::kPhysicalDeltaY.Key()) region.deltaY = walker_.F64(e.value);
        }
    }
    return region;
}

// A functional group item's rescale and window over base: the first item
// of its Pixel Value Transformation and Frame VOI LUT sequences.
FrameDisplayTexts NestedDisplay::Group(const WalkedElement& sequenceInGroup,
                                       FrameDisplayTexts base) const {
    std::vector<WalkedElement> item;
    // A first item that cannot be walked leaves base as it came.
    if (!FirstItem(walker_, sequenceInGroup, item)) return base;
    for (const WalkedElement& e : item) {
        if (e.length == kUndefinedLength) continue;
        // Each defined-length value's text is handed to TakeDisplayValue to update base.
        TakeDisplayValue(e.tag,
                         std::string_view(reinterpret_cast<const char*>(data_ + e.value), e.length),
                         base);
    }
    return base;
}

void NestedDisplay::Finish(int frames, bool signedPixels, DicomContent& content) const {
    // Applies the group's display sequences in element order, each layered over what the ones
    // before it gave.
    const auto groups = [&](const std::vector<WalkedElement>& elements, FrameDisplayTexts base) {
        for (const WalkedElement& e : elements) {
            for (const tags::Tag& sequence : kFrameGroupSequences)
                if (e.tag == sequence.Key()) base = Group(e, base);
        }
        return base;
    };
    // frameDisplay is filled only when a functional group sequence was seen. Frames beyond the
    // per-frame items take the shared values: with 10 frames and 8 items, frames 8 and 9 get
    // common.
    if (hasShared_ || hasPerFrame_) {
        const FrameDisplayTexts common = groups(shared_, {});
        for (int f = 0; f < frames; ++f) {
            const bool own = std::size_t(f) < perFrame_.size();
            content.frameDisplay.push_back(own ? groups(perFrame_[std::size_t(f)], common)
                                               : common);
        }
    }
    // Units come from a top-level mapping first, then the shared group, then the first frame's
    // group.
    content.valueUnits = UnitsOf(rwvItem_);
    if (content.valueUnits.empty()) content.valueUnits = GroupUnits(shared_);
    if (content.valueUnits.empty() && !perFrame_.empty())
        content.valueUnits = GroupUnits(perFrame_.front());
    content.groupPixelSpacing = GroupSpacing(shared_);
    if (content.groupPixelSpacing.empty() && !perFrame_.empty())
        content.groupPixelSpacing = GroupSpacing(perFrame_.front());
    for (const auto& item : ultrasoundRegions_) content.ultrasoundRegions.push_back(RegionOf(item));
    const WalkedElement* descriptor = nullptr;
    const WalkedElement* data = nullptr;
    for (const WalkedElement& e : lutItem_) {
        // Should a tag repeat, its last element is used.
        if (e.tag == tags::kLUTDescriptor.Key()) descriptor = &e;
        if (e.tag == tags::kLUTData.Key()) data = &e;
    }
    // The descriptor needs at least three 16-bit values. LUT Data gives length/2 words, so 4096
    // bytes give 2048 entries and an odd last byte is dropped.
    if (!descriptor || !data || descriptor->length < 6 || data->length == kUndefinedLength) return;
    const std::size_t words = data->length / 2;
    content.modalityLut = ModalityLutOf(
        walker_.U16(descriptor->value), walker_.U16(descriptor->value + 2), signedPixels, words,
        [&](std::size_t i) { return walker_.U16(data->value + 2 * i); });
}

}  // namespace dcmreader
