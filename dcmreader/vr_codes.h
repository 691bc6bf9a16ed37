#pragma once

#include <string_view>

namespace dcmreader {

// The two-letter value representation codes of the standard.
inline bool IsKnownVr(std::string_view code) {
    static constexpr std::string_view kCodes[] = {
        "AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO", "LT",
        "OB", "OD", "OF", "OL", "OV", "OW", "PN", "SH", "SL", "SQ", "SS", "ST",
        "SV", "TM", "UC", "UI", "UL", "UN", "UR", "US", "UT", "UV"};
    for (std::string_view known : kCodes) {
        if (code == known) return true;
    }
    return false;
}

// Whether explicit VR encoding gives the code a 32-bit length (after two
// reserved bytes) instead of a 16-bit one.
inline bool HasLongLength(std::string_view code) {
    static constexpr std::string_view kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                                 "SV", "UC", "UN", "UR", "UT", "UV"};
    for (std::string_view known : kLong) {
        if (code == known) return true;
    }
    return false;
}

// The value representations whose values the reader keeps and answers for;
// sequences and binary blobs are left out.
inline bool IsKeptVr(std::string_view code) {
    static constexpr std::string_view kKept[] = {
        "AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "LO", "LT", "PN",
        "SH", "SL", "SS", "ST", "SV", "TM", "UC", "UI", "UL", "UR", "US", "UT", "UV"};
    for (std::string_view kept : kKept) {
        if (code == kept) return true;
    }
    return false;
}

}  // namespace dcmreader
