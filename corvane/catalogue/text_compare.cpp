/*
 * Compares texts without regard to case and trims blanks, for UTF-8 strings. Pure ASCII text is
 * folded byte by byte with no decoding, and any other text goes through Qt's Unicode case folding.
 */
#include "corvane/catalogue/text_compare.h"

#include <QString>
#include <algorithm>

namespace corvane {
namespace {

bool IsAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string FoldCase(const std::string& text) {
    if (IsAscii(text)) {
        std::string folded = text;
        for (char& c : folded) {
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
        return folded;
    }
    // Non-ASCII text is decoded as UTF-8, folded by QString and encoded back.
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toCaseFolded().toStdString();
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a == b) return true;
    // Series matching compares on every file: ASCII texts without copies.
    if (IsAscii(a) && IsAscii(b)) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        // With ASCII only, the lengths must match before the letters are compared.
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(),
                          [&](char x, char y) { return lower(x) == lower(y); });
    }
    // Non-ASCII input folds both texts in full, since folding can change a text's length.
    return FoldCase(a) == FoldCase(b);
}

std::string TrimBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Empty or all-blank text trims to empty.
    if (first == std::string::npos) return std::string();
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace corvane
