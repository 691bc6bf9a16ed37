#include "dcmreader/native_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "dcmreader/helper_protocol.h"
#include "dcmreader/pixel_widening.h"
#include "dcmreader/vr_codes.h"

namespace dcmreader {
namespace {

constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFFu;
constexpr int kMaxDepth = 32;
// Larger files are multi-frame or unusual; the helper reads them.
constexpr std::size_t kMaxFileBytes = std::size_t(64) << 20;
constexpr std::size_t kKeptBufferBytes = std::size_t(8) << 20;
constexpr std::uint32_t kPixelData = TagKey(0x7FE0, 0x0010);

std::uint16_t U16(const unsigned char* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}
std::uint32_t U32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

struct Element {
    std::uint32_t tag = 0;
    std::string_view vr;
    std::uint32_t length = 0;
    std::size_t value = 0;  // offset of the value
};

// The bytes of one file, with bounded reads of explicit little-endian element headers.
class Bytes {
  public:
    explicit Bytes(const std::vector<unsigned char>& data) : data_(data) {}
    std::size_t size() const { return data_.size(); }
    const unsigned char* at(std::size_t pos) const { return data_.data() + pos; }

    // Reads the element header at pos; false when it is cut, names no known
    // VR, or its value runs past end.
    bool Header(std::size_t pos, std::size_t end, Element& e) const {
        if (end - pos < 8) return false;
        e.tag = std::uint32_t(U16(at(pos))) << 16 | U16(at(pos + 2));
        if (e.tag >> 16 == 0xFFFE) {  // items and delimiters carry no VR
            e.vr = std::string_view();
            e.length = U32(at(pos + 4));
            e.value = pos + 8;
        } else {
            e.vr = std::string_view(reinterpret_cast<const char*>(at(pos + 4)), 2);
            if (!IsKnownVr(e.vr)) return false;
            if (HasLongLength(e.vr)) {
                if (end - pos < 12 || U16(at(pos + 6)) != 0) return false;
                e.length = U32(at(pos + 8));
                e.value = pos + 12;
            } else {
                e.length = U16(at(pos + 6));
                e.value = pos + 8;
            }
        }
        return e.length == kUndefinedLength || e.length <= end - e.value;
    }

    // Walks the items of a sequence value in [pos, end) (end is the file's
    // end for an undefined length); answers the position after it, or 0.
    std::size_t SkipItems(std::size_t pos, std::size_t end, bool undefined, int depth) const {
        if (depth > kMaxDepth) return 0;
        while (pos < end) {
            Element item;
            if (!Header(pos, end, item)) return 0;
            if (item.tag == 0xFFFEE0DD && undefined) return item.length == 0 ? item.value : 0;
            if (item.tag != 0xFFFEE000) return 0;
            if (item.length == kUndefinedLength) {
                pos = SkipElements(item.value, end, true, depth + 1);
            } else {
                const std::size_t itemEnd = item.value + item.length;
                pos = SkipElements(item.value, itemEnd, false, depth + 1) == itemEnd ? itemEnd : 0;
            }
            if (pos == 0) return 0;
        }
        return undefined || pos != end ? 0 : pos;
    }

    // Walks the elements of an item; with delimited, up to its delimiter.
    std::size_t SkipElements(std::size_t pos, std::size_t end, bool delimited, int depth) const {
        while (pos < end) {
            Element e;
            if (!Header(pos, end, e)) return 0;
            if (e.tag == 0xFFFEE00D && delimited) return e.length == 0 ? e.value : 0;
            if (e.tag >> 16 == 0xFFFE) return 0;
            pos = Skip(e, end, depth);
            if (pos == 0) return 0;
        }
        return delimited || pos != end ? 0 : pos;
    }

    // Position after an element's value, sequences walked; 0 when malformed.
    std::size_t Skip(const Element& e, std::size_t end, int depth) const {
        if (e.vr == "SQ") {
            const bool undefined = e.length == kUndefinedLength;
            return SkipItems(e.value, undefined ? end : e.value + e.length, undefined, depth + 1);
        }
        // An undefined length on anything else is an encapsulated or implicit sequence.
        if (e.length == kUndefinedLength || e.length % 2 != 0) return 0;
        return e.value + e.length;
    }

  private:
    const std::vector<unsigned char>& data_;
};

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& out) {
    protocol::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size < 132 || std::size_t(info.st_size) > kMaxFileBytes) {
        return false;
    }
    out.resize(std::size_t(info.st_size));
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::pread(fd.get(), out.data() + done, out.size() - done, off_t(done));
        if (got <= 0) return false;
        done += std::size_t(got);
    }
    return true;
}

std::string_view Trimmed(const std::string& bytes) {
    std::string_view text(bytes);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

// Whether the file names one of the common single-image storage classes,
// the same in its meta header and its data set, so that the helper's library
// is sure to take it as an image.
bool IsPlainImageClass(const DicomContent& content) {
    static constexpr std::string_view kClasses[] = {
        "1.2.840.10008.5.1.4.1.1.1",     "1.2.840.10008.5.1.4.1.1.1.1",
        "1.2.840.10008.5.1.4.1.1.1.1.1", "1.2.840.10008.5.1.4.1.1.1.2",
        "1.2.840.10008.5.1.4.1.1.1.2.1", "1.2.840.10008.5.1.4.1.1.1.3",
        "1.2.840.10008.5.1.4.1.1.1.3.1", "1.2.840.10008.5.1.4.1.1.2",
        "1.2.840.10008.5.1.4.1.1.4",     "1.2.840.10008.5.1.4.1.1.6.1",
        "1.2.840.10008.5.1.4.1.1.7",     "1.2.840.10008.5.1.4.1.1.12.1",
        "1.2.840.10008.5.1.4.1.1.12.2",  "1.2.840.10008.5.1.4.1.1.20",
        "1.2.840.10008.5.1.4.1.1.128",   "1.2.840.10008.5.1.4.1.1.481.1"};
    const auto meta = content.elements.find(TagKey(0x0002, 0x0002));
    const auto data = content.elements.find(TagKey(0x0008, 0x0016));
    if (meta == content.elements.end() || data == content.elements.end() ||
        meta->second.bytes != data->second.bytes) {
        return false;
    }
    const std::string_view uid = Trimmed(meta->second.bytes);
    for (std::string_view known : kClasses) {
        if (uid == known) return true;
    }
    return false;
}

// A US value, or -1 when the element is absent or not one US value.
int UnsignedShort(const DicomContent& content, std::uint32_t tag) {
    const auto found = content.elements.find(tag);
    if (found == content.elements.end() || found->second.vr != "US" ||
        found->second.bytes.size() != 2) {
        return -1;
    }
    return U16(reinterpret_cast<const unsigned char*>(found->second.bytes.data()));
}

// The pixel layout when it is one the helper would read the same way.
std::optional<PixelLayout> PlainLayout(const DicomContent& content) {
    PixelLayout layout;
    layout.rows = UnsignedShort(content, TagKey(0x0028, 0x0010));
    layout.columns = UnsignedShort(content, TagKey(0x0028, 0x0011));
    layout.samplesPerPixel = UnsignedShort(content, TagKey(0x0028, 0x0002));
    layout.bitsAllocated = UnsignedShort(content, TagKey(0x0028, 0x0100));
    layout.bitsStored = UnsignedShort(content, TagKey(0x0028, 0x0101));
    layout.highBit = UnsignedShort(content, TagKey(0x0028, 0x0102));
    const int representation = UnsignedShort(content, TagKey(0x0028, 0x0103));
    layout.isSigned = representation == 1;
    const auto photometric = content.elements.find(TagKey(0x0028, 0x0004));
    const auto frames = content.elements.find(TagKey(0x0028, 0x0008));
    const bool monochrome = photometric != content.elements.end() &&
                            photometric->second.vr == "CS" &&
                            (Trimmed(photometric->second.bytes) == "MONOCHROME2" ||
                             Trimmed(photometric->second.bytes) == "MONOCHROME1");
    const bool oneFrame = frames == content.elements.end() || Trimmed(frames->second.bytes) == "1";
    const int bits = layout.bitsAllocated;
    if (layout.rows <= 0 || layout.columns <= 0 || layout.samplesPerPixel != 1 ||
        (bits != 8 && bits != 16 && bits != 32) || layout.bitsStored <= 0 ||
        layout.bitsStored > bits || layout.highBit != layout.bitsStored - 1 ||
        (representation != 0 && representation != 1) || !monochrome || !oneFrame) {
        return std::nullopt;
    }
    return layout;
}

}  // namespace

std::optional<DicomContent> ReadNative(const std::string& path) {
    // Kept between files, so that a scan does not allocate per file; a large
    // one is not kept.
    thread_local std::vector<unsigned char> data;
    struct Trim {
        ~Trim() {
            if (data.capacity() > kKeptBufferBytes) std::vector<unsigned char>().swap(data);
        }
    } trim;
    if (!ReadWholeFile(path, data) || std::memcmp(data.data() + 128, "DICM", 4) != 0) {
        return std::nullopt;
    }
    const Bytes file(data);
    DicomContent content;
    std::size_t pos = 132;
    std::string syntax;
    std::uint32_t previous = 0;
    bool inMeta = true;
    const unsigned char* pixels = nullptr;
    std::size_t pixelBytes = 0;
    while (pos < file.size()) {
        Element e;
        if (!file.Header(pos, file.size(), e)) return std::nullopt;
        const bool meta = e.tag >> 16 == 0x0002;
        if (meta && !inMeta) return std::nullopt;
        if (!meta && inMeta) {
            if (Trimmed(syntax) != "1.2.840.10008.1.2.1") return std::nullopt;
            inMeta = false;
        }
        // Out of order or repeated tags, items outside a sequence, and values
        // whose VR the helper would look up in its dictionary are the helper's to judge.
        if (e.tag <= previous || e.tag >> 16 == 0xFFFE || e.vr == "UN") return std::nullopt;
        previous = e.tag;
        if (e.tag == kPixelData) {
            if ((e.vr != "OW" && e.vr != "OB") || e.length == kUndefinedLength) return std::nullopt;
            pixels = file.at(e.value);
            pixelBytes = e.length;
            pos = e.value + e.length;
            continue;
        }
        const std::size_t next = file.Skip(e, file.size(), 0);
        if (next == 0) return std::nullopt;
        // The helper has no value for an empty element, so neither do we.
        if (IsKeptVr(e.vr) && e.length > 0) {
            std::string bytes(reinterpret_cast<const char*>(file.at(e.value)), e.length);
            if (e.tag == TagKey(0x0002, 0x0010)) syntax = bytes;
            content.elements.emplace(e.tag, DicomElement{std::string(e.vr), std::move(bytes)});
        }
        pos = next;
    }
    if (inMeta || !pixels) return std::nullopt;

    const std::optional<PixelLayout> layout = PlainLayout(content);
    if (!layout || !IsPlainImageClass(content) || pixelBytes < layout->BytesNeeded() ||
        pixelBytes > layout->BytesNeeded() + 1) {
        return std::nullopt;
    }
    PixelBlock frame(layout->PixelsPerFrame());
    if (!WidenPixels(pixels, pixelBytes, *layout, frame.get()).empty()) return std::nullopt;
    content.frames = 1;
    content.pixelsPerFrame = layout->PixelsPerFrame();
    content.framePixels.push_back(std::move(frame));
    return content;
}

}  // namespace dcmreader
