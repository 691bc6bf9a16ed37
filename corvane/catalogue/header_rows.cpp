#include "corvane/catalogue/header_rows.h"

#include "corvane/catalogue/text_compare.h"

namespace corvane {

std::vector<HeaderListRow> HeaderListRows(const TagTable& header, const std::string& search) {
    std::vector<HeaderListRow> rows;
    for (int i = 0; i < header.RowCount(); ++i) {
        const std::string& stored = header.ValueAt(i);
        std::string value = TrimBlanks(stored);
        if (value.empty()) continue;
        if (!search.empty() && FoldCase(stored).find(search) == std::string::npos &&
            FoldCase(header.NameAt(i)).find(search) == std::string::npos) {
            continue;
        }
        rows.push_back(
            {header.GroupAt(i) + "," + header.ElementAt(i), std::move(value), header.NameAt(i)});
    }
    return rows;
}

std::string NormalizeSearch(const std::string& text) {
    return TrimBlanks(FoldCase(text));
}

}  // namespace corvane
