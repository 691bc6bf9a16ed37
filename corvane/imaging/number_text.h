#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// A spacing in millimetres as the viewer shows it: three decimals at most,
// trailing zeros dropped but one kept ("0.977", "0.488", "5.0", "1.25"), so
// that 0.977 never reads as 1.0.
std::string SpacingText(double millimetres);

// A finite number written out whole, blanks around it allowed (a DS value,
// a number the user typed or gave on the command line).
std::optional<double> NumberOf(std::string text);

// A multi-valued text of exactly count such numbers ("1\\2\\3"); empty
// when it holds fewer, more or one that is not a number.
std::vector<double> NumbersOfText(const std::string& text, std::size_t count);

}  // namespace corvane
