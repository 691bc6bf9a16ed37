/*
 * Converts DICOM text values to UTF-8. The constructor parses Specific Character Set once, into
 * either a single iconv charset or an ISO 2022 mode with an initial G1 set. ToUtf8 then passes
 * pure ASCII through, converts the whole value with the single charset, or splits it at escape
 * sequences and converts each run. Convert handles ASCII, UTF-8 and charsets iconv cannot open by
 * itself, and caches one iconv Converter per charset name, so even const calls fill that cache.
 * Undecodable bytes become U+FFFD rather than failing the value.
 */
#include "dcmreader/text_decoder.h"

#include <errno.h>
#include <iconv.h>

#include <vector>

namespace dcmreader {
namespace {

std::string Trim(const std::string& text) {
    // Only spaces are removed, the padding DICOM uses; an all-space term becomes empty.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// iconv name for a defined term, single-byte and multi-byte sets alike.
std::string CharsetForTerm(const std::string& term) {
    static const std::pair<const char*, const char*> kTerms[] = {
        {"ISO_IR 6", "ASCII"},
        {"ISO_IR 100", "ISO-8859-1"},
        {"ISO_IR 101", "ISO-8859-2"},
        {"ISO_IR 109", "ISO-8859-3"},
        {"ISO_IR 110", "ISO-8859-4"},
        {"ISO_IR 144", "ISO-8859-5"},
        {"ISO_IR 127", "ISO-8859-6"},
        {"ISO_IR 126", "ISO-8859-7"},
        {"ISO_IR 138", "ISO-8859-8"},
        {"ISO_IR 148", "ISO-8859-9"},
        {"ISO_IR 203", "ISO-8859-15"},
        {"ISO_IR 166", "TIS-620"},
        {"ISO_IR 13", "SHIFT_JIS"},
        {"ISO_IR 192", "UTF-8"},
        {"GB18030", "GB18030"},
        {"GBK", "GBK"},
        {"ISO 2022 IR 6", "ASCII"},
        {"ISO 2022 IR 100", "ISO-8859-1"},
        {"ISO 2022 IR 101", "ISO-8859-2"},
        {"ISO 2022 IR 109", "ISO-8859-3"},
        {"ISO 2022 IR 110", "ISO-8859-4"},
        {"ISO 2022 IR 144", "ISO-8859-5"},
        {"ISO 2022 IR 127", "ISO-8859-6"},
        {"ISO 2022 IR 126", "ISO-8859-7"},
        {"ISO 2022 IR 138", "ISO-8859-8"},
        {"ISO 2022 IR 148", "ISO-8859-9"},
        {"ISO 2022 IR 203", "ISO-8859-15"},
        {"ISO 2022 IR 166", "TIS-620"},
        {"ISO 2022 IR 13", "SHIFT_JIS"},
        {"ISO 2022 IR 149", "EUC-KR"},
        {"ISO 2022 IR 58", "GB2312"},
    };
    // An unknown or empty term gives an empty name, which Convert treats like ASCII.
    for (const auto& [name, charset] : kTerms) {
        if (term == name) return charset;
    }
    return std::string();
}

bool IsAscii(const std::string& bytes) {
    for (unsigned char c : bytes) {
        // Escape counts as non-ASCII so that ISO 2022 text reaches the escape parser instead of
        // passing through unchanged.
        if (c >= 0x80 || c == 0x1B) return false;
    }
    return true;
}

// Length of the well-formed UTF-8 sequence at p (at most left bytes), or 0:
// no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t left) {
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    // C0, C1 and bytes from F5 never start a sequence; the tighter second-byte bounds reject
    // overlong three- and four-byte forms (E0, F0), surrogates (ED) and code points past U+10FFFF
    // (F4).
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Only the second byte has special bounds; later bytes just need the 10xxxxxx continuation
    // form.
    if (left < length || p[1] < low || p[1] > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
    }
    return length;
}

}  // namespace

bool IsWellFormedUtf8(const std::string& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = Utf8SequenceLength(p + i, bytes.size() - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

namespace {

// Text that claims to be UTF-8, with every byte that starts no well-formed
// sequence replaced by U+FFFD.
std::string WellFormedUtf8(const std::string& bytes) {
    // Well-formed input is returned as it is, without rebuilding.
    if (IsWellFormedUtf8(bytes)) return bytes;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = Utf8SequenceLength(p + i, bytes.size() - i);
        // A bad byte is replaced on its own and scanning resumes at the next byte, so a broken
        // three-byte sequence can give up to three replacement characters.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes, i, length);
            i += length;
        }
    }
    return out;
}

std::string Latin1ToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else {
            // Latin-1 code points equal their byte values, so bytes from 0x80 need two UTF-8
            // bytes; e.g. 0xE9 becomes C3 A9.
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace

class TextDecoder::Converter {
  public:
    explicit Converter(const std::string& charset)
        : handle_(iconv_open("UTF-8", charset.c_str())) {}
    ~Converter() {
        if (valid()) iconv_close(handle_);
    }
    // iconv_open signals failure with (iconv_t)-1, so the destructor closes the handle only when
    // it opened.
    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    std::string Run(const std::string& bytes) {
        // Resets the shift state so that each value is decoded independently of earlier ones.
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        // iconv takes a non-const char**, hence the copy.
        std::vector<char> input(bytes.begin(), bytes.end());
        char* in = input.data();
        std::size_t inLeft = input.size();
        char buffer[512];
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t result = iconv(handle_, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, outPtr);
            if (result == static_cast<std::size_t>(-1)) {
                // E2BIG only means the 512-byte buffer filled; its output is already appended, so
                // the loop goes on with an empty buffer.
                if (errno == E2BIG) continue;
                // An undecodable byte becomes U+FFFD and decoding goes on.
                out.append("\xEF\xBF\xBD");
                // Any other error, including a sequence cut off at the end, skips one byte.
                ++in;
                --inLeft;
            }
        }
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        // Flushes any closing shift sequence a stateful encoding needs.
        iconv(handle_, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer, outPtr);
        return out;
    }

  private:
    iconv_t handle_;
};

TextDecoder::TextDecoder(const std::string& specificCharacterSet) {
    std::vector<std::string> terms;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = specificCharacterSet.find('\\', start);
        // substr with npos takes the rest, so a value without a backslash gives one term; e.g.
        // \ISO 2022 IR 149 gives an empty first term, then ISO 2022 IR 149.
        terms.push_back(Trim(specificCharacterSet.substr(start, slash - start)));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    for (const std::string& term : terms) {
        // Any term with the ISO 2022 prefix switches the whole value to escape parsing.
        if (term.rfind("ISO 2022", 0) == 0) iso2022_ = true;
    }
    if (iso2022_) {
        const std::string first = CharsetForTerm(terms.front());
        // Only the first term sets the starting G1; later terms take effect only through escapes
        // met in the text.
        if (first != "ASCII") initialG1_ = first;
    } else {
        singleCharset_ = CharsetForTerm(terms.front());
    }
}

TextDecoder::~TextDecoder() = default;

std::string TextDecoder::Convert(const std::string& bytes, const std::string& charset) const {
    if (charset.empty() || charset == "ASCII") {
        // With no charset or ASCII declared, input that is valid UTF-8 is kept and anything else
        // is read as Latin-1.
        return IsWellFormedUtf8(bytes) ? bytes : Latin1ToUtf8(bytes);
    }
    if (charset == "UTF-8") return WellFormedUtf8(bytes);
    auto it = converters_.find(charset);
    if (it == converters_.end()) {
        it = converters_.emplace(charset, std::make_unique<Converter>(charset)).first;
    }
    // A charset iconv cannot open stays cached as invalid, so it is not tried again and its text
    // is read as Latin-1.
    if (!it->second->valid()) return Latin1ToUtf8(bytes);
    return it->second->Run(bytes);
}

std::string TextDecoder::ToUtf8(const std::string& bytes) const {
    if (IsAscii(bytes)) return bytes;
    if (!iso2022_) return Convert(bytes, singleCharset_);
    return DecodeIso2022(bytes);
}

// Splits the text at its escape sequences and decodes each run with the set
// designated for it: G0 (bytes below 0x80) and G1 (bytes from 0x80).
std::string TextDecoder::DecodeIso2022(const std::string& bytes) const {
    struct Designation {
        const char* escape;
        bool g0;
        const char* charset;
    };
    static const Designation kDesignations[] = {
        {"\x1B(B", true, "ASCII"},          {"\x1B(J", true, "ASCII"},
        {"\x1B$B", true, "ISO-2022-JP"},    {"\x1B$@", true, "ISO-2022-JP"},
        {"\x1B$(D", true, "ISO-2022-JP-1"}, {"\x1B)I", false, "SHIFT_JIS"},
        {"\x1B$)C", false, "EUC-KR"},       {"\x1B$)A", false, "GB2312"},
        {"\x1B-A", false, "ISO-8859-1"},    {"\x1B-B", false, "ISO-8859-2"},
        {"\x1B-C", false, "ISO-8859-3"},    {"\x1B-D", false, "ISO-8859-4"},
        {"\x1B-L", false, "ISO-8859-5"},    {"\x1B-G", false, "ISO-8859-6"},
        {"\x1B-F", false, "ISO-8859-7"},    {"\x1B-H", false, "ISO-8859-8"},
        {"\x1B-M", false, "ISO-8859-9"},    {"\x1B-b", false, "ISO-8859-15"},
        {"\x1B-T", false, "TIS-620"},
    };
    // G0 starts as ASCII and G1 as the declared first set for every value.
    std::string g0 = "ASCII";
    std::string g0Escape;
    std::string g1 = initialG1_;
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] == 0x1B) {
            bool known = false;
            for (const Designation& d : kDesignations) {
                const std::string escape = d.escape;
                // Escapes are matched by prefix in table order; a comparison that runs past the
                // end just fails to match.
                if (bytes.compare(i, escape.size(), escape) == 0) {
                    (d.g0 ? g0 : g1) = d.charset;
                    if (d.g0) g0Escape = escape;
                    i += escape.size();
                    known = true;
                    break;
                }
            }
            // Only the escape byte itself is skipped; the bytes after it are read as text.
            if (!known) ++i;  // an unknown escape is dropped
            continue;
        }
        const bool high = static_cast<unsigned char>(bytes[i]) >= 0x80;
        // A run ends at the next escape or where the high bit changes, so G0 and G1 bytes never
        // share a Convert call.
        std::size_t end = i;
        while (end < bytes.size() && bytes[end] != 0x1B &&
               (static_cast<unsigned char>(bytes[end]) >= 0x80) == high) {
            ++end;
        }
        const std::string run = bytes.substr(i, end - i);
        if (high) {
            out += Convert(run, g1);
        } else if (g0 == "ASCII") {
            out += run;
        } else {
            // The designating escape goes back in front because Converter resets its state on
            // every call, and a stateful converter such as ISO-2022-JP needs it to read the bytes
            // as two-byte codes.
            out += Convert(g0Escape + run, g0);
        }
        i = end;
    }
    return out;
}

}  // namespace dcmreader
