/*
 * Converts between numbers and text: SpacingText formats a spacing for display, NumberOf parses
 * one whole number, and NumbersOfText splits a backslash-separated text and parses each part with
 * NumberOf.
 */
#include "corvane/imaging/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace corvane {

std::string SpacingText(double millimetres) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", millimetres);
    std::string shown = text;
    // Stops at the digit after the point: "5.000" becomes "5.0", "1.250" becomes "1.25".
    while (shown.size() > 2 && shown.back() == '0' && shown[shown.size() - 2] != '.')
        shown.pop_back();
    return shown;
}

std::optional<double> NumberOf(std::string text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(' ') + 1 - first);
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    // The whole trimmed text must be consumed: "12abc" stops at 'a' and fails; infinities and NaNs
    // that strtod accepts are rejected here.
    if (end != begin + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::vector<double> NumbersOfText(const std::string& text, std::size_t count) {
    std::vector<double> numbers;
    std::size_t start = 0;
    // Allowing start == size lets a trailing backslash yield a final empty value, which NumberOf
    // rejects.
    while (numbers.size() < count && start <= text.size()) {
        const std::size_t end = std::min(text.find('\\', start), text.size());
        const std::optional<double> value = NumberOf(text.substr(start, end - start));
        if (!value) return {};
        numbers.push_back(*value);
        start = end + 1;
    }
    // Start passes the end only when the last value ran to it: "1\2\3" with count 2 stops at start
    // 4 of 5 and gives empty.
    return numbers.size() == count && start > text.size() ? numbers : std::vector<double>{};
}

}  // namespace corvane
