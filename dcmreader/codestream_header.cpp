/*
 * Reads the image size from the first bytes of a compressed frame without decoding it.
 * ReadCodestreamHeader tells JPEG, bare JPEG 2000 and JP2 apart by their leading bytes and passes
 * the data to JpegHeader or Jpeg2000Header. CheckRleFragment separately checks an RLE fragment's
 * segment table against the expected samples and pixel count.
 */
#include "dcmreader/codestream_header.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace dcmreader {
namespace {

int Be16(const unsigned char* p) {
    return p[0] << 8 | p[1];
}

std::uint32_t Be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

bool IsStartOfFrame(int marker) {
    // SOF0-3, 5-7, 9-11, 13-15 and JPEG-LS's SOF55; C4, C8 and CC are not frames.
    return (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) ||
           marker == 0xF7;
}

std::optional<CodestreamHeader> JpegHeader(const unsigned char* d, std::size_t size) {
    std::size_t at = 2;  // after the start of image
    // Each segment is 0xFF, a marker byte, then a big-endian length that counts itself but not the
    // marker, hence at += 2 + length.
    while (at + 4 <= size) {
        if (d[at] != 0xFF) return std::nullopt;
        const int marker = d[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        const std::size_t length = std::size_t(Be16(d + at + 2));
        if (IsStartOfFrame(marker)) {
            if (at + 10 > size || length < 8) return std::nullopt;
            // The frame header is length, precision, rows, columns and component count, so the
            // fields lie at +4, +5, +7 and +9, and at + 10 must still be inside the data.
            return CodestreamHeader{Be16(d + at + 5), Be16(d + at + 7), d[at + 9], d[at + 4]};
        }
        if (marker == 0xDA || length < 2) return std::nullopt;  // scan data before a frame
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<CodestreamHeader> Jpeg2000Header(const unsigned char* d, std::size_t size) {
    // The image size marker follows the start of codestream: Lsiz, Rsiz,
    // Xsiz, Ysiz, XOsiz, YOsiz, tile sizes and offsets, Csiz, then each
    // component's Ssiz.
    if (size < 43 || d[2] != 0xFF || d[3] != 0x51) return std::nullopt;
    const std::uint32_t width = Be32(d + 8), height = Be32(d + 12);
    const std::uint32_t left = Be32(d + 16), top = Be32(d + 20);
    // Samples exist only right of and below the image offset. For example, Xsiz 520 with XOsiz 8
    // gives 512 columns; an offset at or past the size leaves no image.
    if (left >= width || top >= height) return std::nullopt;
    const std::uint32_t columns = width - left, rows = height - top;
    // Both values must fit a positive int before the cast.
    if (columns > 0x7FFFFFFF || rows > 0x7FFFFFFF) return std::nullopt;
    // Csiz is at 40 and the first component's Ssiz at 42. Its low 7 bits hold the bit depth minus
    // one, and the top bit holds signedness, so 0x0B gives 12 bits.
    return CodestreamHeader{int(rows), int(columns), Be16(d + 40), (d[42] & 0x7F) + 1};
}

}  // namespace

std::optional<CodestreamHeader> ReadCodestreamHeader(const unsigned char* data, std::size_t size) {
    if (size >= 4 && data[0] == 0xFF && data[1] == 0xD8) return JpegHeader(data, size);
    if (size >= 4 && data[0] == 0xFF && data[1] == 0x4F) return Jpeg2000Header(data, size);
    // A JP2 file: the codestream is in its contiguous codestream box.
    if (size >= 12 && std::memcmp(data, "\0\0\0\x0CjP  ", 8) == 0) {
        // Scans byte by byte for the box type; the codestream starts right after those four bytes.
        for (std::size_t at = 0; at + 8 <= size; ++at) {
            if (std::memcmp(data + at, "jp2c", 4) == 0 && at + 4 < size)
                return Jpeg2000Header(data + at + 4, size - at - 4);
        }
    }
    return std::nullopt;
}

const char* CheckRleFragment(const unsigned char* fragment, std::size_t length, std::size_t pixels,
                             int samples, int bytes) {
    // One segment per byte of each sample. For example, three 1-byte samples need 3 segments and
    // one 2-byte sample needs 2; the 64-byte header holds a count and at most 15 offsets.
    const std::uint32_t segments = std::uint32_t(samples * bytes);
    if (length < 64 || Le32(fragment) != segments || segments > 15)
        return "The RLE data does not match the image's samples";
    for (std::uint32_t k = 0; k < segments; ++k) {
        const std::uint32_t begin = Le32(fragment + 4 + 4 * k);
        const std::uint32_t end = k + 1 < segments
                                      ? Le32(fragment + 8 + 4 * k)
                                      : std::uint32_t(std::min<std::size_t>(length, 0xFFFFFFFFu));
        if (begin < 64 || begin > end || end > length) return "The RLE data is damaged";
        // For example, 262144 pixels need at least 4096 bytes in every segment.
        if (std::size_t(end - begin) * 64 < pixels)
            return "The pixel data is incomplete (the file may be truncated)";
    }
    return nullptr;
}

}  // namespace dcmreader
