#pragma once

#include <string>

namespace corvane {

// A spacing in millimetres as the viewer shows it: three decimals at most,
// trailing zeros dropped but one kept ("0.977", "0.488", "5.0", "1.25"), so
// that 0.977 never reads as 1.0.
std::string SpacingText(double millimetres);

}  // namespace corvane
