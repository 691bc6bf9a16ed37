#pragma once

#include <string>

namespace corvane {

// UTF-8 text with Unicode simple case folding applied ("MÜLLER" and
// "müller" fold alike; "ß" stays one letter); plain ASCII is folded without
// leaving it.
std::string FoldCase(const std::string& text);

// Equal after case folding: the comparison of patients and grouping texts.
bool EqualNoCase(const std::string& a, const std::string& b);

std::string TrimBlanks(const std::string& text);

}  // namespace corvane
