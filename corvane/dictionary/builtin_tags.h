#pragma once

namespace corvane {

struct BuiltinTag {
    const char* tag;  // "0x" + group and element digits, e.g. "0x7FE00010"
    const char* name;
    const char* vr;
    const char* keyword;  // the standard's, e.g. "PixelData"; empty for group lengths
};

constexpr int kBuiltinTagCount = 1632;
extern const BuiltinTag kBuiltinTags[kBuiltinTagCount];

}  // namespace corvane
