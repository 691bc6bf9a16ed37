#pragma once

#include <string>
#include <vector>

#include "corvane/dictionary/tag_table.h"

namespace corvane {

// One row of the header list: "0x0028,0x0010", the value without blanks
// around it, and the element's name.
struct HeaderListRow {
    std::string tag;
    std::string value;
    std::string description;
};

// The rows the header list shows for a captured header: every row whose value
// is not blank. With a search text (already folded and trimmed), only rows
// whose value, name or standard keyword contains it, letter case and blanks
// aside, and rows whose tag it spells.
std::vector<HeaderListRow> HeaderListRows(const TagTable& header, const std::string& search = {});

// A search text as tag digits: "0028" (a group), "00280010", "0028,0010",
// "(0028,0010)", "0x0028,0x0010" and "0028|0010" spell tags; empty when the
// text spells none. Takes the text folded.
std::string TagDigitsOf(const std::string& search);

// The search text as the header search takes it: case-folded, blanks trimmed.
std::string NormalizeSearch(const std::string& text);

}  // namespace corvane
