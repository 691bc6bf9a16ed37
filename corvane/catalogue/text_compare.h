#pragma once

#include <string>

namespace corvane {

// Equal without regard to the letter case of ASCII letters.
bool EqualNoCase(const std::string& a, const std::string& b);
std::string TrimBlanks(const std::string& text);
std::string ToLowerAscii(std::string text);

}  // namespace corvane
