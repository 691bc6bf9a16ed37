#include "dcmreader/element_walker.h"

#include <cstring>

#include "common/dicom_tags/tags.h"
#include "dcmreader/vr_codes.h"

namespace dcmreader {
namespace {

constexpr int kMaxDepth = 32;
constexpr std::uint32_t kItem = tags::kItem.Key();
constexpr std::uint32_t kItemEnd = tags::kItemDelimitationItem.Key();
constexpr std::uint32_t kSequenceEnd = tags::kSequenceDelimitationItem.Key();
constexpr std::uint32_t kPixelData = tags::kPixelData.Key();

}  // namespace

ElementWalker::ElementWalker(const unsigned char* data, std::size_t size, Encoding encoding,
                             const VrLookup& lookup, bool strict)
    : data_(data), size_(size), encoding_(encoding), lookup_(lookup), strict_(strict) {}

std::uint16_t ElementWalker::U16(std::size_t pos) const {
    const unsigned char* p = data_ + pos;
    return encoding_ == Encoding::ExplicitBig ? std::uint16_t(p[0] << 8 | p[1])
                                              : std::uint16_t(p[1] << 8 | p[0]);
}

double ElementWalker::F64(std::size_t pos) const {
    const bool big = encoding_ == Encoding::ExplicitBig;
    const std::uint64_t bits =
        std::uint64_t(U32(big ? pos : pos + 4)) << 32 | U32(big ? pos + 4 : pos);
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint32_t ElementWalker::U32(std::size_t pos) const {
    const unsigned char* p = data_ + pos;
    return encoding_ == Encoding::ExplicitBig
               ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
                     p[3]
               : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 |
                     p[0];
}

// Reads the element header at pos; false when it is cut, names no known VR,
// or its value runs past end.
bool ElementWalker::Header(std::size_t pos, std::size_t end, Encoding encoding,
                           WalkedElement& e) const {
    if (end < pos || end - pos < 8) return false;
    // Values inside undefined-length UN are little endian whatever the file says.
    const bool big = encoding == Encoding::ExplicitBig;
    auto u16 = [&](std::size_t at) {
        const unsigned char* p = data_ + at;
        return big ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
    };
    auto u32 = [&](std::size_t at) {
        return big ? std::uint32_t(u16(at)) << 16 | u16(at + 2)
                   : std::uint32_t(u16(at + 2)) << 16 | u16(at);
    };
    e.tag = std::uint32_t(u16(pos)) << 16 | u16(pos + 2);
    e.fragments.clear();
    if (e.tag >> 16 == 0xFFFE) {  // items and delimiters carry no VR
        e.vr = std::string_view();
        e.length = u32(pos + 4);
        e.value = pos + 8;
    } else if (encoding == Encoding::ImplicitLittle) {
        const std::string_view known = lookup_ ? lookup_(e.tag) : std::string_view();
        e.vr = known.empty() ? std::string_view("UN") : known;
        e.length = u32(pos + 4);
        e.value = pos + 8;
    } else {
        e.vr = std::string_view(reinterpret_cast<const char*>(data_ + pos + 4), 2);
        if (!IsKnownVr(e.vr)) return false;
        if (HasLongLength(e.vr)) {
            if (end - pos < 12 || (strict_ && u16(pos + 6) != 0)) return false;
            e.length = u32(pos + 8);
            e.value = pos + 12;
        } else {
            e.length = u16(pos + 6);
            e.value = pos + 8;
        }
    }
    return e.length == kUndefinedLength || e.length <= end - e.value;
}

// Walks the items of a sequence value in [pos, end) (end is the data's end
// for an undefined length); answers the position after it, or 0.
std::size_t ElementWalker::Items(std::size_t pos, std::size_t end, Encoding encoding,
                                 bool undefined, int depth) const {
    if (depth > kMaxDepth) return 0;
    while (pos < end) {
        WalkedElement item;
        if (!Header(pos, end, encoding, item)) return 0;
        if (item.tag == kSequenceEnd && undefined) return item.length == 0 ? item.value : 0;
        if (item.tag != kItem) return 0;
        if (item.length == kUndefinedLength) {
            pos = Elements(item.value, end, encoding, true, depth + 1, nullptr, nullptr);
        } else {
            const std::size_t itemEnd = item.value + item.length;
            pos = Elements(item.value, itemEnd, encoding, false, depth + 1, nullptr, nullptr) ==
                          itemEnd
                      ? itemEnd
                      : 0;
        }
        if (pos == 0) return 0;
    }
    return undefined || pos != end ? 0 : pos;
}

// Encapsulated pixel data: an offset table item, then fragments, then the
// sequence delimiter. Answers the position after it, or 0.
std::size_t ElementWalker::Fragments(std::size_t pos, WalkedElement& e) const {
    bool first = true;
    while (pos < size_) {
        WalkedElement item;
        if (!Header(pos, size_, encoding_, item) || item.length == kUndefinedLength) return 0;
        if (item.tag == kSequenceEnd) return item.length == 0 ? item.value : 0;
        if (item.tag != kItem) return 0;
        if (!first) e.fragments.emplace_back(item.value, item.length);
        first = false;
        pos = item.value + item.length;
        // Some writers give a codestream's odd length and pad the value with
        // a zero byte to keep the next item even: that byte is skipped.
        if (!strict_ && item.length % 2 != 0 && pos + 3 <= size_ && data_[pos] == 0 &&
            data_[pos + 1] == 0xFE && data_[pos + 2] == 0xFF)
            ++pos;
    }
    return 0;
}

bool ElementWalker::OnlyZerosFrom(std::size_t pos, std::size_t end) const {
    if (end - pos > kMostPadding) return false;
    // Group 0000 is never in a data set: anything else ends the test at once.
    if (end - pos >= 2 && (data_[pos] != 0 || data_[pos + 1] != 0)) return false;
    for (; pos < end; ++pos) {
        if (data_[pos] != 0) return false;
    }
    return true;
}

// Position after an element's value, sequences walked; 0 when malformed.
std::size_t ElementWalker::After(const WalkedElement& e, std::size_t end, Encoding encoding,
                                 int depth) const {
    const bool undefined = e.length == kUndefinedLength;
    if (e.vr == "SQ") {
        return Items(e.value, undefined ? end : e.value + e.length, encoding, undefined, depth + 1);
    }
    if (undefined && e.vr == "UN") {
        return Items(e.value, end, Encoding::ImplicitLittle, true, depth + 1);
    }
    if (undefined && encoding == Encoding::ImplicitLittle) {  // a sequence the dictionary lacks
        return Items(e.value, end, encoding, true, depth + 1);
    }
    if (undefined || (strict_ && e.length % 2 != 0)) return 0;
    return e.value + e.length;
}

// Walks the elements of an item or data set; with delimited, up to its
// delimiter. Top-level elements go to visit.
std::size_t ElementWalker::Elements(std::size_t pos, std::size_t end, Encoding encoding,
                                    bool delimited, int depth,
                                    const std::function<bool(const WalkedElement&)>* visit,
                                    bool* stopped, std::size_t* dataEnd) const {
    WalkedElement e;
    if (dataEnd) *dataEnd = end;
    while (pos < end) {
        // Scanners and media pad files with zero bytes: where only zeros are
        // left after a top-level element, the data set has ended.
        if (depth == 0 && !delimited && OnlyZerosFrom(pos, end)) {
            if (dataEnd) *dataEnd = pos;
            return end;
        }
        if (!Header(pos, end, encoding, e)) return 0;
        // Zeros that are not padding (too many, or something after them) are
        // damage, even where implicit VR would read them as empty elements.
        if (depth == 0 && e.tag == 0 && e.length == 0) return 0;
        if (e.tag == kItemEnd && delimited) return e.length == 0 ? e.value : 0;
        if (e.tag >> 16 == 0xFFFE) return 0;
        std::size_t next;
        if (e.tag == kPixelData && depth == 0 && e.length == kUndefinedLength) {
            next = Fragments(e.value, e);
        } else {
            next = After(e, end, encoding, depth);
        }
        if (next == 0) return 0;
        if (visit && !(*visit)(e)) {
            *stopped = true;
            return next;
        }
        pos = next;
    }
    return delimited || pos != end ? 0 : pos;
}

bool ElementWalker::Walk(std::size_t begin, const std::function<bool(const WalkedElement&)>& visit,
                         std::size_t* dataEnd) const {
    bool stopped = false;
    const std::size_t end = Elements(begin, size_, encoding_, false, 0, &visit, &stopped, dataEnd);
    return stopped || (end == size_ && begin <= size_);
}

bool ElementWalker::WalkItems(
    const WalkedElement& sequence,
    const std::function<bool(int item, const WalkedElement&)>& visit) const {
    const bool undefined = sequence.length == kUndefinedLength;
    const Encoding encoding =
        undefined && sequence.vr == "UN" ? Encoding::ImplicitLittle : encoding_;
    const std::size_t end = undefined ? size_ : sequence.value + sequence.length;
    std::size_t pos = sequence.value;
    for (int index = 0; pos < end; ++index) {
        WalkedElement item;
        if (!Header(pos, end, encoding, item)) return false;
        if (item.tag == kSequenceEnd) return undefined && item.length == 0;
        if (item.tag != kItem) return false;
        const bool open = item.length == kUndefinedLength;
        const std::function<bool(const WalkedElement&)> inItem = [&](const WalkedElement& e) {
            return visit(index, e);
        };
        bool stopped = false;
        const std::size_t next = Elements(item.value, open ? end : item.value + item.length,
                                          encoding, open, 1, &inItem, &stopped);
        if (next == 0) return false;
        if (stopped) return true;
        pos = next;
    }
    return !undefined && pos == end;
}

}  // namespace dcmreader
