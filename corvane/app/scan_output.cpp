/*
 * Makes the tab-separated --scan lines readable and unbroken. EscapeField walks the field byte by
 * byte: ASCII goes through a switch of named escapes and \xHH, and bytes of 0x80 and up are first
 * checked by Utf8Sequence as one whole UTF-8 sequence. PrintLine joins the escaped fields with
 * tabs and ends the line.
 */
#include "corvane/app/scan_output.h"

#include <cstdint>

namespace corvane {
namespace {

// Indexed by a 4-bit nibble, so the digits come out in upper case.
constexpr char kHex[] = "0123456789ABCDEF";

// Writes the low 8 bits only; callers pass a byte or a code point no higher than 0x9F, so two
// digits always suffice.
void AppendHexEscape(std::string& out, std::uint32_t value) {
    out += "\\x";
    out += kHex[(value >> 4) & 0xF];
    out += kHex[value & 0xF];
}

// The length of the well-formed UTF-8 sequence at text[at] and its code
// point; 0 when the bytes there are not one (overlong forms, surrogates
// and values past U+10FFFF are not).
std::size_t Utf8Sequence(const std::string& text, std::size_t at, std::uint32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    // 0xC0 and 0xC1 are left out because they could only begin overlong two-byte forms; leads from
    // 0xF5 up would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, lowest = 0x80, codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, lowest = 0x800, codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, lowest = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the field counts as not UTF-8, and this check keeps byte()
    // from reading past the string.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        codePoint = codePoint << 6 | (byte(i) & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // Example: E0 80 80 decodes to 0, below the lowest 0x800 for three bytes, so it is overlong
    // and gives 0.
    return codePoint < lowest || surrogate || codePoint > 0x10FFFF ? 0 : length;
}

}  // namespace

std::string EscapeField(const std::string& field) {
    std::string escaped;
    escaped.reserve(field.size());
    for (std::size_t at = 0; at < field.size();) {
        const char c = field[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            std::uint32_t codePoint = 0;
            const std::size_t length = Utf8Sequence(field, at, codePoint);
            if (length == 0) {
                // Only this one byte is escaped and the scan resumes at the next, so a valid
                // sequence right after it is still kept.
                AppendHexEscape(escaped, byte);  // not UTF-8: the byte itself
                ++at;
            } else {
                // C1 controls U+0080 to U+009F come as C2 80 to C2 9F; U+0085, for example, is
                // written as \x85.
                if (codePoint <= 0x9F) {
                    AppendHexEscape(escaped, codePoint);  // a C1 control character
                } else {
                    escaped.append(field, at, length);
                }
                at += length;
            }
            continue;
        }
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            default:
                // Other C0 controls and DEL, for example 0x1B written as \x1B.
                if (byte < 0x20 || byte == 0x7F) {
                    AppendHexEscape(escaped, byte);
                } else {
                    escaped += c;
                }
        }
        ++at;
    }
    return escaped;
}

void PrintLine(std::ostream& out, const std::vector<std::string>& fields) {
    bool first = true;
    for (const std::string& field : fields) {
        if (!first) out << '\t';
        out << EscapeField(field);
        first = false;
    }
    out << '\n';
}

}  // namespace corvane
