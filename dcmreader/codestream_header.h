#pragma once

#include <cstddef>
#include <optional>

namespace dcmreader {

// What a compressed frame's own header says of the image.
struct CodestreamHeader {
    int rows = 0;
    int columns = 0;
    int components = 0;
    int precision = 0;
};

// The header of the codestream at the start of a frame's bytes: a JPEG or
// JPEG-LS start of frame, or a JPEG 2000 image and tile size (also inside a
// JP2 file). Nothing when the bytes hold none of them.
std::optional<CodestreamHeader> ReadCodestreamHeader(const unsigned char* data, std::size_t size);

// Whether an RLE frame of pixels pixels, samples samples of bytes bytes can
// come out of the length bytes of its fragment: its segment table names one
// segment a sample byte, and each segment is long enough for its plane (a
// run of 128 equal bytes takes 2). An error text, or null.
const char* CheckRleFragment(const unsigned char* fragment, std::size_t length, std::size_t pixels,
                             int samples, int bytes);

}  // namespace dcmreader
