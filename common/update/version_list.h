#pragma once

#include <string>
#include <vector>

#include "common/version/version_file.h"

namespace update {

// Reads major, minor and build from the first three lines of a version list:
// n is the number of characters after the first colon of line 1, and each
// line's last n characters, trimmed, are read as a decimal number (no digits
// or a missing line: 0).
version::Version ReadVersionList(const std::vector<std::string>& lines);

}  // namespace update
