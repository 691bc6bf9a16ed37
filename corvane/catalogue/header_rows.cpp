/*
 * Picks the header rows a search matches, for the header list. A row is kept when its trimmed
 * value is not blank and the search is empty or is found in its value, its name, its standard
 * keyword or the leading digits of its tag. Only the row's texts are folded, so the search is
 * compared as given; NormalizeSearch yields a folded, trimmed text of that kind.
 */
#include "corvane/catalogue/header_rows.h"

#include <cctype>

#include "corvane/catalogue/text_compare.h"

namespace corvane {
namespace {

bool AllHex(const std::string& text) {
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::string WithoutHexMark(const std::string& part) {
    // Only a lower-case "0x" is removed; TagDigitsOf lowers its text before calling this.
    return part.compare(0, 2, "0x") == 0 ? part.substr(2) : part;
}

// The hex digits of a row's tag, folded: "0x0028", "0x0010" gives "00280010".
std::string RowDigits(const TagTable& header, int row) {
    return FoldCase(WithoutHexMark(header.GroupAt(row)) + WithoutHexMark(header.ElementAt(row)));
}

std::string WithoutBlanks(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c != ' ') out += c;
    }
    return out;
}

}  // namespace

std::string TagDigitsOf(const std::string& search) {
    std::string text;
    for (const char c : search) {
        if (c != '(' && c != ')' && c != ' ')
            text += char(std::tolower(static_cast<unsigned char>(c)));
    }
    // Without a comma or bar, only 4 or 8 hex digits count: "(0010)" gives "0010". Anything else
    // gives an empty string, which means no tag search.
    const std::size_t separator = text.find_first_of(",|");
    if (separator == std::string::npos) {
        text = WithoutHexMark(text);
        return AllHex(text) && (text.size() == 4 || text.size() == 8) ? text : std::string();
    }
    const std::string group = WithoutHexMark(text.substr(0, separator));
    const std::string element = WithoutHexMark(text.substr(separator + 1));
    // The group needs exactly 4 digits and the element at most 4, so "0010,00" gives "001000",
    // which matches rows 0010,00xx as a prefix.
    if (group.size() != 4 || !AllHex(group) || element.size() > 4 || !AllHex(element)) return {};
    return group + element;
}

std::vector<HeaderListRow> HeaderListRows(const TagTable& header, const std::string& search) {
    const std::string digits = TagDigitsOf(search);
    const std::string joined = WithoutBlanks(search);  // "patient id" finds PatientID
    std::vector<HeaderListRow> rows;
    for (int i = 0; i < header.RowCount(); ++i) {
        const std::string& stored = header.ValueAt(i);
        std::string value = TrimBlanks(stored);
        // Blank values are never listed, even when the search is empty.
        if (value.empty()) continue;
        // The keyword test uses the search with its blanks removed. The tag test compares the
        // digits with the start of the row's group and element digits.
        const bool found =
            search.empty() || FoldCase(stored).find(search) != std::string::npos ||
            FoldCase(header.NameAt(i)).find(search) != std::string::npos ||
            (!joined.empty() &&
             FoldCase(StandardKeyword(header.GroupAt(i), header.ElementAt(i))).find(joined) !=
                 std::string::npos) ||
            (!digits.empty() && RowDigits(header, i).compare(0, digits.size(), digits) == 0);
        if (!found) continue;
        // The tag shows as group and element joined by a comma; value is moved because it is not
        // used again.
        rows.push_back(
            {header.GroupAt(i) + "," + header.ElementAt(i), std::move(value), header.NameAt(i)});
    }
    return rows;
}

std::string NormalizeSearch(const std::string& text) {
    return TrimBlanks(FoldCase(text));
}

}  // namespace corvane
