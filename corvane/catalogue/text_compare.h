#pragma once

#include <string>

namespace corvane {

// UTF-8 text with Unicode simple case folding applied ("MÜLLER" and
// "müller" fold alike; "ß" stays one letter); plain ASCII is folded without
// leaving it.
std::string FoldCase(const std::string& text);

// Equal after case folding: the comparison of patients and grouping texts.
bool EqualNoCase(const std::string& a, const std::string& b);

// The identity that merges patients: name and birth date, letter case aside.
bool SamePatient(const std::string& nameA, const std::string& dobA, const std::string& nameB,
                 const std::string& dobB);

std::string TrimBlanks(const std::string& text);

}  // namespace corvane
