#include "common/update/version_list.h"

#include <cstdlib>

namespace update {
namespace {

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

version::Version ReadVersionList(const std::vector<std::string>& lines) {
    std::size_t width = 0;
    if (!lines.empty()) {
        // Without a colon the width is 0, so every number reads as 0.
        const auto colon = lines[0].find(':');
        width = colon == std::string::npos ? 0 : lines[0].size() - colon - 1;
    }
    int numbers[3] = {0, 0, 0};
    for (std::size_t i = 0; i < 3 && i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string tail = line.size() > width ? line.substr(line.size() - width) : line;
        numbers[i] = std::atoi(Trim(tail).c_str());
    }
    return version::Version{numbers[0], numbers[1], numbers[2]};
}

}  // namespace update
