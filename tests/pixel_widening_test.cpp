/*
 * Checks that WidenPixels turns packed samples into one 32-bit value per pixel, and that
 * UnpackBits reads 1-bit frames, using small byte arrays built in the test. Each case builds a
 * PixelLayout through Mono, sometimes changes samples per pixel or photometric, and compares the
 * widened values. Signed results are compared as the unsigned bit pattern of the negative number,
 * and refusals are checked by their exact error text.
 */
#include "dcmreader/pixel_widening.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using dcmreader::Photometric;
using dcmreader::PixelLayout;

namespace {

// Copies the values' in-memory bytes, so multi-byte samples come out in the host's byte order.
template <typename T>
std::vector<unsigned char> Bytes(const std::vector<T>& values) {
    std::vector<unsigned char> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// The output is sized from the layout alone, so a short input still gets a full buffer. The error
// text is passed back only when asked for, and the values are returned even when widening failed.
std::vector<std::uint32_t> Widen(const std::vector<unsigned char>& bytes, const PixelLayout& layout,
                                 std::string* error = nullptr) {
    std::vector<std::uint32_t> out(layout.PixelsPerFrame() * layout.frames);
    const std::string text = dcmreader::WidenPixels(bytes.data(), bytes.size(), layout, out.data());
    if (error) *error = text;
    return out;
}

// A single-row monochrome layout; fields not set here keep the PixelLayout defaults.
PixelLayout Mono(int bitsAllocated, int bitsStored, int highBit, bool isSigned, int columns) {
    PixelLayout layout;
    layout.rows = 1;
    layout.columns = columns;
    layout.bitsAllocated = bitsAllocated;
    layout.bitsStored = bitsStored;
    layout.highBit = highBit;
    layout.isSigned = isSigned;
    return layout;
}

// With high bit 15 and 12 stored bits, each sample is shifted down by 4: 0xFFF5 gives 0xFFF = 4095
// and 0x0013 gives 1. With high bit 11, 0xF123 is masked to 0x123.
TEST(PixelWidening, StoredBitsAreTakenFromTheirPlace) {
    // Bits 4..15 hold the sample; bits 0..3 hold unrelated data.
    EXPECT_EQ(Widen(Bytes<std::uint16_t>({0xFFF5, 0x0013}), Mono(16, 12, 15, false, 2)),
              (std::vector<std::uint32_t>{4095, 1}));
    // Overlay bits above bit 11 are dropped.
    EXPECT_EQ(Widen(Bytes<std::uint16_t>({0xF123}), Mono(16, 12, 11, false, 1)),
              (std::vector<std::uint32_t>{0x123}));
}

TEST(PixelWidening, SignedSamplesAreSignExtended) {
    // Gives the 32-bit pattern of a negative value, for example -2048 as 0xFFFFF800, because the
    // output is unsigned.
    auto twos = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
    // 12-bit signed: 0x800 is -2048, 0x7FF is 2047.
    EXPECT_EQ(Widen(Bytes<std::uint16_t>({0x0800, 0x0000, 0x07FF}), Mono(16, 12, 11, true, 3)),
              (std::vector<std::uint32_t>{twos(-2048), 0, 2047}));
    // 12 bits stored in bits 4..15.
    EXPECT_EQ(Widen(Bytes<std::uint16_t>({0x8000, 0x7FF0}), Mono(16, 12, 15, true, 2)),
              (std::vector<std::uint32_t>{twos(-2048), 2047}));
    // Full-width 8-bit samples are sign-extended too: -3 becomes 0xFFFFFFFD.
    EXPECT_EQ(Widen(Bytes<std::int8_t>({-3, 0, 4}), Mono(8, 8, 7, true, 3)),
              (std::vector<std::uint32_t>{twos(-3), 0, 4}));
    EXPECT_EQ(Widen(Bytes<std::int32_t>({-5, 5}), Mono(32, 32, 31, true, 2)),
              (std::vector<std::uint32_t>{twos(-5), 5}));
}

// Starting at bit 5, the five pixels read bits 5 to 9, which are 1, 0, 1, 1, 1.
TEST(PixelWidening, OneBitSamplesUnpackLeastSignificantBitFirst) {
    // 0b10110001 0b00000011: bits 0,4,5,7 then 8,9.
    const std::string bytes("\xB1\x03", 2);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::vector<std::uint32_t> out(5);
    // A frame of five pixels starting at bit 5, as the second of three 5-pixel frames would.
    ASSERT_EQ(dcmreader::UnpackBits(data, 2, 5, 5, out.data()), "");
    EXPECT_EQ(out, (std::vector<std::uint32_t>{1, 0, 1, 1, 1}));
    // Starting at bit 12, five pixels would need bits 12 to 16, but two bytes hold only bits 0 to
    // 15, so a non-empty error comes back.
    EXPECT_NE(dcmreader::UnpackBits(data, 2, 12, 5, out.data()), "");
}

TEST(PixelWidening, ThirtyTwoBitSamplesAreKept) {
    EXPECT_EQ(Widen(Bytes<std::uint32_t>({0xFFFFFFFFu, 0x80000000u}), Mono(32, 32, 31, false, 2)),
              (std::vector<std::uint32_t>{0xFFFFFFFFu, 0x80000000u}));
}

// In 4:2:2 each pair of pixels shares one Cb and one Cr, so the eight bytes hold four pixels and
// only the luma bytes 10, 20, 30 and 40 are kept.
TEST(PixelWidening, Ybr422TakesTheLumaOfEachPixel) {
    PixelLayout layout = Mono(8, 8, 7, false, 4);
    layout.samplesPerPixel = 3;
    layout.photometric = Photometric::YbrFull422;
    // Y0 Y1 Cb Cr  Y2 Y3 Cb Cr
    EXPECT_EQ(Widen(Bytes<std::uint8_t>({10, 20, 128, 128, 30, 40, 90, 200}), layout),
              (std::vector<std::uint32_t>{10, 20, 30, 40}));
}

TEST(PixelWidening, UnsupportedAndShortInputsAreRefused) {
    std::string error;
    Widen(Bytes<std::uint16_t>({1, 2}), Mono(12, 12, 11, false, 2), &error);
    EXPECT_EQ(error, "Unsupported pixel format (12 bits allocated)");
    PixelLayout four = Mono(8, 8, 7, false, 1);
    four.samplesPerPixel = 4;
    Widen(Bytes<std::uint8_t>({1, 2, 3, 4}), four, &error);
    EXPECT_EQ(error, "Unsupported pixel format (4 samples per pixel)");
    // Three 16-bit pixels need six bytes, but only four are given.
    Widen(Bytes<std::uint16_t>({1, 2}), Mono(16, 16, 15, false, 3), &error);
    EXPECT_EQ(error, "The pixel data is incomplete (the file may be truncated)");
}

}  // namespace
