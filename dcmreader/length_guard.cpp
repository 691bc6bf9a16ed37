#include "dcmreader/length_guard.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "dcmreader/vr_codes.h"

namespace dcmreader {
namespace {

constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFFu;
constexpr int kMaxDepth = 32;
// Shorter files cannot hold the preamble GDCM reads first.
constexpr std::uint64_t kMinimumSize = 132;

class HeaderWalker {
  public:
    HeaderWalker(std::ifstream& file, std::uint64_t size) : file_(file), size_(size) {}

    bool explicitVr = true;
    bool bigEndian = false;

    // Walks elements in [begin, end); false when a length overruns its bounds.
    bool Walk(std::uint64_t begin, std::uint64_t end, int depth) {
        if (depth > kMaxDepth) return false;
        std::uint64_t pos = begin;
        while (pos + 8 <= end) {
            unsigned char head[12];
            if (!ReadAt(pos, head, 8)) return false;
            const std::uint16_t group = U16(head);
            if (group == 0xFFFE) {  // item and delimitation tags carry a 32-bit length
                const std::uint32_t length = U32(head + 4);
                pos += 8;
                if (length == kUndefinedLength) continue;
                if (length > end - pos) return false;
                if (U16(head + 2) == 0xE000) pos += length;
                continue;
            }
            std::uint32_t length;
            bool sequence = false;
            if (explicitVr) {
                const std::string vr(reinterpret_cast<const char*>(head + 4), 2);
                if (!IsKnownVr(vr)) return false;
                if (HasLongLength(vr)) {
                    if (pos + 12 > end || !ReadAt(pos + 8, head + 8, 4)) return false;
                    length = U32(head + 8);
                    pos += 12;
                } else {
                    length = U16(head + 6);
                    pos += 8;
                }
                sequence = vr == "SQ";
            } else {
                length = U32(head + 4);
                pos += 8;
            }
            if (length == kUndefinedLength) continue;  // items follow in this walk
            if (length > end - pos) return false;
            if (sequence && !Walk(pos, pos + length, depth + 1)) return false;
            pos += length;
        }
        return pos == end;  // bytes left over are a cut element header
    }

    bool ReadAt(std::uint64_t pos, unsigned char* out, std::size_t count) {
        if (pos + count > size_) return false;
        file_.seekg(static_cast<std::streamoff>(pos));
        return static_cast<bool>(file_.read(reinterpret_cast<char*>(out), count));
    }

  private:
    std::uint16_t U16(const unsigned char* p) const {
        return bigEndian ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
    }
    std::uint32_t U32(const unsigned char* p) const {
        return bigEndian ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
                               std::uint32_t(p[2]) << 8 | p[3]
                         : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 |
                               std::uint32_t(p[1]) << 8 | p[0];
    }

    std::ifstream& file_;
    std::uint64_t size_;
};

}  // namespace

LengthCheck CheckElementLengths(const std::string& path) {
    LengthCheck check;
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return check;
    const std::uint64_t size = static_cast<std::uint64_t>(file.tellg());
    HeaderWalker walker(file, size);
    if (size < kMinimumSize) {
        check.fits = false;
        return check;
    }

    std::uint64_t datasetStart = 0;
    unsigned char magic[4];
    if (walker.ReadAt(128, magic, 4) && std::memcmp(magic, "DICM", 4) == 0) {
        // The file meta group is explicit little endian; find where it ends.
        std::uint64_t pos = 132;
        unsigned char head[12];
        while (pos < size) {
            if (!walker.ReadAt(pos, head, 8)) {
                check.fits = false;
                return check;
            }
            if ((head[0] | head[1] << 8) != 0x0002) break;
            const std::string vr(reinterpret_cast<const char*>(head + 4), 2);
            if (!IsKnownVr(vr)) {
                check.fits = false;
                return check;
            }
            std::uint64_t length;
            std::uint64_t headerSize = 8;
            if (vr == "OB" || vr == "UN" || vr == "SQ" || vr == "UT") {
                if (!walker.ReadAt(pos + 8, head + 8, 4)) {
                    check.fits = false;
                    return check;
                }
                length = std::uint64_t(head[8]) | std::uint64_t(head[9]) << 8 |
                         std::uint64_t(head[10]) << 16 | std::uint64_t(head[11]) << 24;
                headerSize = 12;
            } else {
                length = std::uint64_t(head[6]) | std::uint64_t(head[7]) << 8;
            }
            if (pos + headerSize + length > size) {
                check.fits = false;
                return check;
            }
            if ((head[2] | head[3] << 8) == 0x0010 && length < 128) {
                std::vector<unsigned char> uid(length);
                walker.ReadAt(pos + headerSize, uid.data(), length);
                check.syntaxUid.assign(uid.begin(), uid.end());
                while (!check.syntaxUid.empty() &&
                       (check.syntaxUid.back() == '\0' || check.syntaxUid.back() == ' ')) {
                    check.syntaxUid.pop_back();
                }
            }
            pos += headerSize + length;
        }
        datasetStart = pos;
        if (check.syntaxUid == "1.2.840.10008.1.2.1.99") return check;
        walker.explicitVr = check.syntaxUid != "1.2.840.10008.1.2";
        walker.bigEndian = check.syntaxUid == "1.2.840.10008.1.2.2";
    } else {
        // No meta header: explicit VR shows as two capital letters after the tag.
        unsigned char head[6];
        if (!walker.ReadAt(0, head, 6)) return check;
        walker.explicitVr = head[4] >= 'A' && head[4] <= 'Z' && head[5] >= 'A' && head[5] <= 'Z';
    }
    check.fits = walker.Walk(datasetStart, size, 0);
    return check;
}

}  // namespace dcmreader
