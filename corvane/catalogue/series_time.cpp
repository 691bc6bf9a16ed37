/*
 * Turns DICOM time text into seconds since midnight, and uses that to treat series times less than
 * a second apart as one.
 */
#include "corvane/catalogue/series_time.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "corvane/catalogue/text_compare.h"

namespace corvane {

std::optional<double> SecondsOfTime(const std::string& text) {
    std::string digits;
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    // Leading spaces are skipped and colons ignored. Digits are gathered up to a '.', and any
    // other character ends the scan.
    for (; at < text.size() && text[at] != '.'; ++at) {
        if (text[at] == ':') continue;
        if (!std::isdigit(static_cast<unsigned char>(text[at]))) break;
        digits += text[at];
    }
    // Only 2, 4 or 6 digits count: "14" pads to 140000 (50400 s), "1430" pads to 143000, and "143"
    // is rejected.
    if (digits.size() < 2 || digits.size() > 6 || digits.size() % 2 != 0) return std::nullopt;
    digits.resize(6, '0');
    const int hours = std::atoi(digits.substr(0, 2).c_str());
    const int minutes = std::atoi(digits.substr(2, 2).c_str());
    const int seconds = std::atoi(digits.substr(4, 2).c_str());
    // Seconds may reach 60.
    if (hours > 23 || minutes > 59 || seconds > 60) return std::nullopt;
    double fraction = 0;
    if (at < text.size() && text[at] == '.') {
        double scale = 0.1;
        for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
            fraction += (text[at] - '0') * scale;
            scale /= 10;
        }
    }
    return hours * 3600.0 + minutes * 60.0 + seconds + fraction;
}

bool SameSeriesTime(const std::string& a, const std::string& b) {
    if (EqualNoCase(a, b)) return true;
    const std::optional<double> first = SecondsOfTime(a), second = SecondsOfTime(b);
    // "120000" and "120000.5" give 43200 and 43200.5 s, which are 0.5 apart, so they match. Times
    // on either side of midnight never match this way.
    return first && second && std::fabs(*first - *second) < 1.0;
}

}  // namespace corvane
