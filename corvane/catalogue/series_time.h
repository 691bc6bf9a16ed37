#pragma once

#include <optional>
#include <string>

namespace corvane {

// A DICOM time (TM, "HHMMSS.FFFFFF", or the old "HH:MM:SS.FFFFFF") in
// seconds since midnight; none when the text is not one.
std::optional<double> SecondsOfTime(const std::string& text);

// Whether two Series Times name one moment for grouping: the same text, or
// two times less than a second apart (scanners stamp some series' images a
// few milliseconds apart).
bool SameSeriesTime(const std::string& a, const std::string& b);

}  // namespace corvane
