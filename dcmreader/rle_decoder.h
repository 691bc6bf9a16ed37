#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dcmreader {

// Decodes one RLE Lossless frame (one fragment: a 64-byte header naming up
// to 15 segments, each a PackBits run of one byte plane). Segment k holds
// byte (bytesPerSample - 1 - k % bytesPerSample), most significant first,
// of sample k / bytesPerSample. Writes pixels x samples values of
// bytesPerSample little-endian bytes, sample plane after sample plane
// (colour by plane). Answers an error text, or empty.
std::string DecodeRleFrame(const unsigned char* fragment, std::size_t length, std::size_t pixels,
                           int samplesPerPixel, int bytesPerSample, unsigned char* out);

}  // namespace dcmreader
