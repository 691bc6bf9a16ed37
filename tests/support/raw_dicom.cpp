/*
 * Assembles a DICOM byte stream from a 128-byte preamble, file meta elements in meta_ and dataset
 * elements in body_. Bytes joins them after the "DICM" marker and a group length it computes.
 * Every element goes through Element, which writes tag, VR, length and value. The byte order
 * chosen at construction is used only by Add and by the value AddUs encodes. Meta elements and the
 * free Le16, Le32 and TagBytes helpers are always little endian.
 */
#include "tests/support/raw_dicom.h"

namespace testing_support {
namespace {

// With big set the high byte goes first: 0x1234 gives 12 34, otherwise 34 12.
void Put16(std::string& out, std::uint16_t v, bool big = false) {
    out.push_back(char(big ? v >> 8 : v & 0xFF));
    out.push_back(char(big ? v & 0xFF : v >> 8));
}

void Put32(std::string& out, std::uint32_t v, bool big = false) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * (big ? 3 - i : i))) & 0xFF));
}

// VRs in this list take two zero reserved bytes and a 32-bit length; every other VR takes a 16-bit
// length.
bool LongLength(const std::string& vr) {
    for (const char* code :
         {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"}) {
        if (vr == code) return true;
    }
    return false;
}

void Element(std::string& out, std::uint16_t group, std::uint16_t element, const std::string& vr,
             std::string value, bool withValue = true, std::uint32_t claimed = 0,
             bool big = false) {
    // An odd value gets one pad byte, NUL for UI and a space otherwise, so "1.2.3" goes out as six
    // bytes; header-only elements are never padded and use claimed as their length.
    if (withValue && value.size() % 2 == 1) value.push_back(vr == "UI" ? '\0' : ' ');
    const std::uint32_t length = withValue ? std::uint32_t(value.size()) : claimed;
    Put16(out, group, big);
    Put16(out, element, big);
    out += vr;
    if (LongLength(vr)) {
        // The reserved bytes are zero, so their byte order does not matter.
        Put16(out, 0);
        Put32(out, length, big);
    } else {
        Put16(out, std::uint16_t(length), big);
    }
    if (withValue) out += value;
}

}  // namespace

std::string Le16(std::uint16_t value) {
    std::string out;
    Put16(out, value);
    return out;
}

std::string Le32(std::uint32_t value) {
    std::string out;
    Put32(out, value);
    return out;
}

std::string TagBytes(std::uint16_t group, std::uint16_t element) {
    return Le16(group) + Le16(element);
}

RawDicom::RawDicom(const std::string& transferSyntax)
    : bigEndian_(transferSyntax == "1.2.840.10008.1.2.2") {
    Element(meta_, 0x0002, 0x0001, "OB", std::string("\0\1", 2));
    Element(meta_, 0x0002, 0x0002, "UI", "1.2.840.10008.5.1.4.1.1.7");
    Element(meta_, 0x0002, 0x0003, "UI", "1.2.3.4");
    Element(meta_, 0x0002, 0x0010, "UI", transferSyntax);
}

RawDicom& RawDicom::Add(std::uint16_t group, std::uint16_t element, const std::string& vr,
                        const std::string& value) {
    Element(body_, group, element, vr, value, true, 0, bigEndian_);
    return *this;
}

RawDicom& RawDicom::AddUs(std::uint16_t group, std::uint16_t element, std::uint16_t value) {
    std::string bytes;
    Put16(bytes, value, bigEndian_);
    return Add(group, element, "US", bytes);
}

RawDicom& RawDicom::AddHeaderOnly(std::uint16_t group, std::uint16_t element, const std::string& vr,
                                  std::uint32_t length) {
    Element(body_, group, element, vr, std::string(), false, length);
    return *this;
}

RawDicom& RawDicom::AddMeta(std::uint16_t element, const std::string& vr,
                            const std::string& value) {
    Element(meta_, 0x0002, element, vr, value);
    return *this;
}

RawDicom& RawDicom::SetPreamble(const std::string& bytes) {
    preamble_ = bytes.substr(0, 128);
    preamble_.resize(128, '\0');
    return *this;
}

RawDicom& RawDicom::AddBytes(const std::string& bytes) {
    body_ += bytes;
    return *this;
}

std::string RawDicom::Bytes() const {
    std::string out = preamble_;
    out += "DICM";
    std::string groupLength;
    // The group length counts only the bytes in meta_, not this length element itself, and is
    // computed on each call, so meta elements added later still count.
    Put32(groupLength, std::uint32_t(meta_.size()));
    Element(out, 0x0002, 0x0000, "UL", groupLength);
    out += meta_;
    out += body_;
    return out;
}

}  // namespace testing_support
