#pragma once

#include <cstdint>
#include <string_view>

namespace dcmreader {

// The VR the standard's dictionary gives a tag, for implicit VR data sets:
// group lengths are UL; tags that are US or SS by Pixel Representation
// answer "US" (see IsUsOrSs); empty for unknown and private tags.
std::string_view DictionaryVr(std::uint32_t tag);

// Whether the tag is US or SS depending on Pixel Representation.
bool IsUsOrSs(std::uint32_t tag);

}  // namespace dcmreader
