#include "dcmreader/display_values.h"

#include <string>

#include "common/dicom_tags/tags.h"

namespace dcmreader {

std::string TrimmedText(std::string_view value) {
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.remove_suffix(1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    return std::string(value);
}

void TakeDisplayValue(std::uint32_t tag, std::string_view value, FrameDisplayTexts& texts) {
    std::string* field = tag == tags::kRescaleSlope.Key()       ? &texts.slope
                         : tag == tags::kRescaleIntercept.Key() ? &texts.intercept
                         : tag == tags::kWindowCenter.Key()     ? &texts.centre
                         : tag == tags::kWindowWidth.Key()      ? &texts.width
                         : tag == tags::kVOILUTFunction.Key()   ? &texts.function
                                                                : nullptr;
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.remove_suffix(1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (field && !value.empty()) field->assign(value);
}

ModalityLutValues ModalityLutOf(std::uint16_t entries, std::uint16_t firstMapped, bool signedPixels,
                                std::size_t dataWords,
                                const std::function<std::uint16_t(std::size_t)>& word) {
    ModalityLutValues lut;
    const std::size_t count = entries == 0 ? 65536 : entries;
    if (dataWords < count) return lut;
    lut.firstMapped = signedPixels ? std::int64_t(std::int16_t(firstMapped)) : firstMapped;
    lut.data.resize(count);
    for (std::size_t i = 0; i < count; ++i) lut.data[i] = word(i);
    return lut;
}

}  // namespace dcmreader
