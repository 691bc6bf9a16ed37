/*
 * Decodes RLE Lossless frames. Once CheckRleFragment accepts the fragment, each segment is
 * PackBits-decoded straight into its byte position of the output through a stride, so no plane
 * needs reassembly afterwards. Any segment that yields fewer than pixels bytes fails the frame.
 */
#include "dcmreader/rle_decoder.h"

#include <cstring>

#include "dcmreader/codestream_header.h"

namespace dcmreader {
namespace {

std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// PackBits into every stride-th byte of out, count bytes at the most;
// answers how many bytes came out.
std::size_t Unpack(const unsigned char* in, std::size_t length, unsigned char* out,
                   std::size_t count, std::size_t stride) {
    std::size_t got = 0;
    for (std::size_t pos = 0; pos < length && got < count;) {
        // A count byte from 0 to 127 copies the next n + 1 bytes, -1 to -127 repeats the next byte
        // 1 - n times, and -128 is skipped; e.g. FE 41 writes 41 three times.
        const int n = static_cast<signed char>(in[pos++]);
        if (n >= 0) {
            const std::size_t run = std::size_t(n) + 1;
            for (std::size_t k = 0; k < run && pos < length && got < count; ++k)
                out[stride * got++] = in[pos++];
        } else if (n != -128) {
            if (pos >= length) break;
            const unsigned char value = in[pos++];
            for (int k = 0; k < 1 - n && got < count; ++k) out[stride * got++] = value;
        }
    }
    return got;
}

}  // namespace

std::string DecodeRleFrame(const unsigned char* fragment, std::size_t length, std::size_t pixels,
                           int samplesPerPixel, int bytesPerSample, unsigned char* out) {
    if (const char* error =
            CheckRleFragment(fragment, length, pixels, samplesPerPixel, bytesPerSample)) {
        return error;
    }
    const std::uint32_t segments = std::uint32_t(samplesPerPixel * bytesPerSample);
    for (std::uint32_t k = 0; k < segments; ++k) {
        // The offset table follows the four-byte count at the head of the fragment; offsets count
        // from the fragment start, and the last segment runs to the fragment end.
        const std::uint32_t begin = Le32(fragment + 4 + 4 * k);
        const std::uint32_t end =
            k + 1 < segments ? Le32(fragment + 8 + 4 * k) : std::uint32_t(length);
        const std::size_t sample = k / std::uint32_t(bytesPerSample);
        // e.g. 16-bit samples: segment 0 fills byte 1 and segment 1 fills byte 0 of each sample,
        // giving little-endian output with stride 2.
        const std::size_t byte =
            std::size_t(bytesPerSample) - 1 - k % std::uint32_t(bytesPerSample);
        unsigned char* plane = out + sample * pixels * std::size_t(bytesPerSample) + byte;
        // A short segment would leave part of its plane unwritten, so it is reported as
        // truncation.
        if (Unpack(fragment + begin, end - begin, plane, pixels, std::size_t(bytesPerSample)) !=
            pixels) {
            return "The RLE data is incomplete (the file may be truncated)";
        }
    }
    return std::string();
}

}  // namespace dcmreader
