/*
 * Turns the raw values found in functional group items into a frame's display texts, and builds a
 * Modality LUT from its Descriptor words and a word reader. TakeDisplayValue is called once per
 * element, and each call fills at most one field, so a later value of the same tag replaces an
 * earlier one.
 */
#include "dcmreader/display_values.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/dicom_tags/tags.h"

namespace dcmreader {

std::string TrimmedText(std::string_view value) {
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.remove_suffix(1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    return std::string(value);
}

void TakeDisplayValue(std::uint32_t tag, std::string_view value, FrameDisplayTexts& texts) {
    // Binary values (little endian, as enhanced files are written) as text.
    if (tag == tags::kTemporalPositionIndex.Key() && value.size() == 4) {
        std::uint32_t index = 0;
        std::memcpy(&index, value.data(), 4);
        texts.temporalIndex = std::to_string(index);
        return;
    }
    if (tag == tags::kDiffusionBValue.Key() && value.size() == 8) {
        double b = 0;
        std::memcpy(&b, value.data(), 8);
        char text[32];
        // %g gives at most six significant digits: a b-value of 1000 reads "1000", and 0.5 reads
        // "0.5".
        std::snprintf(text, sizeof text, "%g", b);
        texts.bValue = text;
        return;
    }
    // Tags not listed leave field null, so only the padding trim below runs and nothing is stored.
    std::string* field = tag == tags::kRescaleSlope.Key()              ? &texts.slope
                         : tag == tags::kRescaleIntercept.Key()        ? &texts.intercept
                         : tag == tags::kWindowCenter.Key()            ? &texts.centre
                         : tag == tags::kWindowWidth.Key()             ? &texts.width
                         : tag == tags::kVOILUTFunction.Key()          ? &texts.function
                         : tag == tags::kImagePositionPatient.Key()    ? &texts.position
                         : tag == tags::kImageOrientationPatient.Key() ? &texts.orientation
                         : tag == tags::kStackID.Key()                 ? &texts.stackId
                                                                       : nullptr;
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.remove_suffix(1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (field && !value.empty()) field->assign(value);
}

ModalityLutValues ModalityLutOf(std::uint16_t entries, std::uint16_t firstMapped, bool signedPixels,
                                std::size_t dataWords,
                                const std::function<std::uint16_t(std::size_t)>& word) {
    ModalityLutValues lut;
    // A Descriptor entries word of 0 stands for 65536 entries, the one count a 16-bit word cannot
    // hold.
    const std::size_t count = entries == 0 ? 65536 : entries;
    if (dataWords < count) return lut;
    // With signed pixels the first mapped word is read as int16, so 0xFC18 becomes -1000;
    // unsigned, it stays 64536.
    lut.firstMapped = signedPixels ? std::int64_t(std::int16_t(firstMapped)) : firstMapped;
    lut.data.resize(count);
    for (std::size_t i = 0; i < count; ++i) lut.data[i] = word(i);
    return lut;
}

}  // namespace dcmreader
