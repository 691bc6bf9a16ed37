#include "corvane/imaging/number_text.h"

#include <cstdio>

namespace corvane {

std::string SpacingText(double millimetres) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", millimetres);
    std::string shown = text;
    while (shown.size() > 2 && shown.back() == '0' && shown[shown.size() - 2] != '.')
        shown.pop_back();
    return shown;
}

}  // namespace corvane
