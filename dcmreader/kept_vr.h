#pragma once

#include <string_view>

namespace dcmreader {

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
