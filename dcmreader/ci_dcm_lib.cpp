/*
 * Reads one DICOM file behind a pimpl. Read tries ReadNative, falls back to ReadIsolated, keeps
 * the resulting DicomContent and builds a TextDecoder from the raw Specific Character Set bytes.
 * The getters turn element bytes into text through Impl::Text, which prints binary VRs as decimal
 * numbers and splits text values at backslashes; ValueCount, Number, GetAllValues and GetSpacing
 * build on it. Frame pixels stay in the content until TakeFrame or TakeColourFrame moves them out.
 * Before Read the content is empty, so the getters answer empty values.
 */
#include "dcmreader/ci_dcm_lib.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "dcmreader/dicom_content.h"
#include "dcmreader/isolated_reader.h"
#include "dcmreader/native_read.h"
#include "dcmreader/text_decoder.h"

namespace dcmreader {
namespace {

// Only these VRs go through the character-set decoder; any other VR is used as its stored bytes.
bool IsTextVr(const std::string& vr) {
    return vr == "SH" || vr == "LO" || vr == "ST" || vr == "LT" || vr == "PN" || vr == "UT" ||
           vr == "UC";
}

// Trailing spaces and NULs always go; leading spaces go only when keepLeading is false. For
// example, "  AB \0" gives "AB", or "  AB" when keepLeading is true, as the single-valued ST, LT
// and UT keep leading spaces as part of their value.
std::string TrimValue(const std::string& text, bool keepLeading) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
    std::size_t begin = 0;
    if (!keepLeading) {
        while (begin < end && text[begin] == ' ') ++begin;
    }
    return text.substr(begin, end - begin);
}

template <typename T>
std::string NumberText(const std::string& bytes, unsigned long index) {
    // Value index sits at byte index * sizeof(T). For example, four bytes of US hold two values,
    // so index 2 would need six bytes and answers empty. 64 chars hold the shortest form to_chars
    // gives for any of these types.
    if ((index + 1) * sizeof(T) > bytes.size()) return std::string();
    T value;
    std::memcpy(&value, bytes.data() + index * sizeof(T), sizeof value);
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Bytes a value of a binary VR takes; 0 for VRs whose values are text.
std::size_t BinaryValueSize(const std::string& vr) {
    if (vr == "US" || vr == "SS") return 2;
    if (vr == "UL" || vr == "SL" || vr == "FL" || vr == "AT") return 4;
    if (vr == "UV" || vr == "SV" || vr == "FD") return 8;
    return 0;
}

// An AT value is two 16-bit halves, group then element, answered as the decimal of group << 16 |
// element. For example, halves 0x0028 and 0x0010 give 2621456.
std::string AttributeTagText(const std::string& bytes, unsigned long index) {
    if ((index + 1) * 4 > bytes.size()) return std::string();
    std::uint16_t parts[2];
    std::memcpy(parts, bytes.data() + index * 4, 4);
    return std::to_string((std::uint32_t(parts[0]) << 16) | parts[1]);
}

}  // namespace

// path and cancel are only used by Read; decoder stays null until the first Read builds it.
struct CiDcmLib::Impl {
    std::string path;
    const std::atomic<bool>* cancel = nullptr;
    DicomContent content;
    std::unique_ptr<TextDecoder> decoder;

    std::string Text(tags::Tag tag, unsigned long index = 0) const;
    std::size_t ValueCount(tags::Tag tag) const;
    double Number(tags::Tag tag, unsigned long index, double missing) const;
};

std::string CiDcmLib::Impl::Text(tags::Tag tag, unsigned long index) const {
    const auto found = content.elements.find(tag.Key());
    if (found == content.elements.end()) return std::string();
    const std::string& vr = found->second.vr;
    const std::string& bytes = found->second.bytes;
    if (vr == "US") return NumberText<std::uint16_t>(bytes, index);
    if (vr == "SS") return NumberText<std::int16_t>(bytes, index);
    if (vr == "UL") return NumberText<std::uint32_t>(bytes, index);
    if (vr == "SL") return NumberText<std::int32_t>(bytes, index);
    if (vr == "UV") return NumberText<std::uint64_t>(bytes, index);
    if (vr == "SV") return NumberText<std::int64_t>(bytes, index);
    if (vr == "FL") return NumberText<float>(bytes, index);
    if (vr == "FD") return NumberText<double>(bytes, index);
    if (vr == "AT") return AttributeTagText(bytes, index);

    // Before a decoder exists, text VRs also stay as stored bytes.
    const std::string text = IsTextVr(vr) && decoder ? decoder->ToUtf8(bytes) : bytes;
    const bool singleValued = vr == "ST" || vr == "LT" || vr == "UT";
    // These VRs hold one value that may itself contain backslashes, so only index 0 exists and
    // nothing is split.
    if (singleValued) return index == 0 ? TrimValue(text, true) : std::string();
    std::size_t begin = 0;
    // Skips index backslashes to reach the value. For example, "0.5\0.7\0.9" at index 1 starts
    // after the first backslash and ends before the second, giving "0.7"; too few backslashes
    // answer empty.
    for (unsigned long i = 0; i < index; ++i) {
        begin = text.find('\\', begin);
        if (begin == std::string::npos) return std::string();
        ++begin;
    }
    const std::size_t end = text.find('\\', begin);
    return TrimValue(text.substr(begin, end == std::string::npos ? end : end - begin), false);
}

std::size_t CiDcmLib::Impl::ValueCount(tags::Tag tag) const {
    const auto found = content.elements.find(tag.Key());
    if (found == content.elements.end() || found->second.bytes.empty()) return 0;
    const std::string& vr = found->second.vr;
    // Binary VRs count only whole values of their size. For example, six bytes of UL count as 1.
    if (const std::size_t size = BinaryValueSize(vr)) return found->second.bytes.size() / size;
    if (vr == "ST" || vr == "LT" || vr == "UT") return 1;
    const std::string& bytes = found->second.bytes;
    // Backslashes are counted in the raw bytes, before any decoding; an empty element has already
    // answered 0 above.
    return std::size_t(std::count(bytes.begin(), bytes.end(), '\\')) + 1;
}

double CiDcmLib::Impl::Number(tags::Tag tag, unsigned long index, double missing) const {
    const std::string text = Text(tag, index);
    if (text.empty()) return missing;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "1.5mm" gives 1.5; only text with no
    // number at its start gives missing.
    return end == text.c_str() ? missing : value;
}

CiDcmLib::CiDcmLib() : impl_(std::make_unique<Impl>()) {}
CiDcmLib::~CiDcmLib() = default;

void CiDcmLib::SetFilename(const std::string& path) {
    impl_->path = path;
}

void CiDcmLib::SetCancelFlag(const std::atomic<bool>* cancel) {
    impl_->cancel = cancel;
}

std::string CiDcmLib::Read() {
    std::optional<DicomContent> native = ReadNative(impl_->path);
    // Only the fallback ReadIsolated gets the cancel flag, and only when ReadNative gave nothing.
    impl_->content = native ? std::move(*native) : ReadIsolated(impl_->path, impl_->cancel);
    const auto charset = impl_->content.elements.find(tags::kSpecificCharacterSet.Key());
    // The decoder is rebuilt on every Read, so a reader reused for another file never keeps the
    // old file's character set; an absent element passes an empty text.
    impl_->decoder = std::make_unique<TextDecoder>(
        charset == impl_->content.elements.end() ? std::string() : charset->second.bytes);
    return impl_->content.error;
}

Failure CiDcmLib::GetFailure() const {
    const DicomContent& content = impl_->content;
    if (content.error.empty()) return Failure::None;
    // An error without a kind answers Other, so a failed Read never reports None.
    return content.failure == Failure::None ? Failure::Other : content.failure;
}

std::string CiDcmLib::GetPatientName() const {
    return impl_->Text(tags::kPatientName);
}
std::string CiDcmLib::GetDob() const {
    return impl_->Text(tags::kPatientBirthDate);
}
std::string CiDcmLib::GetSex() const {
    return impl_->Text(tags::kPatientSex);
}

std::string CiDcmLib::GetTag(tags::Tag tag, unsigned long index) const {
    return impl_->Text(tag, index);
}

std::string CiDcmLib::GetAllValues(tags::Tag tag) const {
    const std::size_t count = impl_->ValueCount(tag);
    std::string joined;
    for (std::size_t i = 0; i < std::min(count, kShownValues); ++i)
        joined += (i ? "\\" : "") + impl_->Text(tag, i);
    if (count > kShownValues) joined += "\\...";
    return joined;
}

void CiDcmLib::GetSpacing(double spacing[3]) const {
    const bool pixelSpacing = impl_->content.elements.count(tags::kPixelSpacing.Key()) != 0;
    const tags::Tag tag = pixelSpacing ? tags::kPixelSpacing : tags::kImagerPixelSpacing;
    // Pixel Spacing stores the row spacing first and the column spacing second, hence value 1 for
    // spacing[0] and value 0 for spacing[1]. Imager Pixel Spacing is used only when Pixel Spacing
    // is absent.
    spacing[0] = impl_->Number(tag, 1, 1.0);
    spacing[1] = impl_->Number(tag, 0, 1.0);
    // Slice Thickness wins. Spacing Between Slices is only its fallback, and 1.0 comes last.
    spacing[2] =
        impl_->Number(tags::kSliceThickness, 0, impl_->Number(tags::kSpacingBetweenSlices, 0, 1.0));
}

int CiDcmLib::GetNumberOfFrames() const {
    return impl_->content.frames;
}

const std::uint32_t* CiDcmLib::GetDataPtr() const {
    return GetDataPtr(0);
}

const std::uint32_t* CiDcmLib::GetDataPtr(int frame) const {
    const DicomContent& content = impl_->content;
    if (frame < 0 || frame >= int(content.framePixels.size())) return nullptr;
    return content.framePixels[std::size_t(frame)].get();
}

std::size_t CiDcmLib::GetPixelsPerFrame() const {
    return impl_->content.pixelsPerFrame;
}

PixelBlock CiDcmLib::TakeFrame(int frame) {
    DicomContent& content = impl_->content;
    if (frame < 0 || frame >= int(content.framePixels.size())) return PixelBlock();
    // Moving leaves the slot in place, so framePixels.size() and the frame numbers stay the same
    // after a take.
    return std::move(content.framePixels[std::size_t(frame)]);
}

PixelBlock CiDcmLib::TakeColourFrame(int frame) {
    DicomContent& content = impl_->content;
    if (frame < 0 || frame >= int(content.frameColour.size())) return PixelBlock();
    return std::move(content.frameColour[std::size_t(frame)]);
}

FrameDisplayTexts CiDcmLib::GetFrameDisplay(int frame) const {
    const Impl& d = *impl_;
    FrameDisplayTexts own;
    own.slope = d.Text(tags::kRescaleSlope);
    own.intercept = d.Text(tags::kRescaleIntercept);
    own.centre = d.Text(tags::kWindowCenter);
    own.width = d.Text(tags::kWindowWidth);
    own.function = d.Text(tags::kVOILUTFunction);
    const auto& groups = d.content.frameDisplay;
    // A frame without a functional-group entry gets only the data set's texts, and its position,
    // orientation and stack fields are empty.
    if (frame < 0 || frame >= int(groups.size())) return own;
    const FrameDisplayTexts& g = groups[std::size_t(frame)];
    // A group text replaces the data set's only when it is non-empty, so the group values win and
    // any gap falls back to the data set.
    const auto either = [](const std::string& group, std::string& value) {
        if (!group.empty()) value = group;
    };
    either(g.slope, own.slope);
    either(g.intercept, own.intercept);
    either(g.centre, own.centre);
    either(g.width, own.width);
    either(g.function, own.function);
    // These fields come only from the groups, so they are copied as they are.
    own.position = g.position;
    own.orientation = g.orientation;
    own.stackId = g.stackId;
    own.temporalIndex = g.temporalIndex;
    own.bValue = g.bValue;
    return own;
}

const ModalityLutValues& CiDcmLib::GetModalityLut() const {
    return impl_->content.modalityLut;
}

const std::string& CiDcmLib::GetValueUnits() const {
    return impl_->content.valueUnits;
}

const std::string& CiDcmLib::GetGroupPixelSpacing() const {
    return impl_->content.groupPixelSpacing;
}

const std::vector<UltrasoundRegion>& CiDcmLib::GetUltrasoundRegions() const {
    return impl_->content.ultrasoundRegions;
}

}  // namespace dcmreader
