// Hand-made files for the encodings that went wrong before: big-endian
// 32-bit samples, RLE with more than 8 bits per sample, stored bits that do
// not end at the top of the sample, 1-bit frames that do not start on a
// byte, and private sequences stored as UN with undefined length.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dcmreader/ci_dcm_lib.h"
#include "dcmreader/length_guard.h"
#include "tests/support/raw_dicom.h"
#include "tests/support/temp_dir.h"

using testing_support::Le16;
using testing_support::Le32;
using testing_support::RawDicom;
constexpr auto Tag = testing_support::TagBytes;
using testing_support::TempDir;

namespace {

std::string Be32(std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
}

// The attributes every image needs, then the pixel element.
RawDicom& Image(RawDicom& raw, int rows, int columns, int samples, int bits, int stored, int high,
                const std::string& photometric, int frames = 1) {
    raw.Add(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7")
        .Add(0x0010, 0x0010, "PN", "Doe^Jane")
        .AddUs(0x0028, 0x0002, std::uint16_t(samples))
        .Add(0x0028, 0x0004, "CS", photometric);
    if (samples == 3) raw.AddUs(0x0028, 0x0006, 0);
    if (frames > 1) raw.Add(0x0028, 0x0008, "IS", std::to_string(frames));
    return raw.AddUs(0x0028, 0x0010, std::uint16_t(rows))
        .AddUs(0x0028, 0x0011, std::uint16_t(columns))
        .AddUs(0x0028, 0x0100, std::uint16_t(bits))
        .AddUs(0x0028, 0x0101, std::uint16_t(stored))
        .AddUs(0x0028, 0x0102, std::uint16_t(high))
        .AddUs(0x0028, 0x0103, 0);
}

// One RLE frame: each segment a single literal run of its bytes.
std::string RleFragment(const std::vector<std::string>& segments) {
    std::string header = Le32(std::uint32_t(segments.size())), data;
    for (const std::string& segment : segments) {
        header += Le32(std::uint32_t(64 + data.size()));
        data += char(segment.size() - 1) + segment;
        if (data.size() % 2) data += '\0';
    }
    header.resize(64, '\0');
    return header + data;
}

std::string Encapsulated(const std::string& fragment) {
    return Tag(0x7FE0, 0x0010) + "OB" + Le16(0) + Le32(0xFFFFFFFFu) + Tag(0xFFFE, 0xE000) +
           Le32(0) + Tag(0xFFFE, 0xE000) + Le32(std::uint32_t(fragment.size())) + fragment +
           Tag(0xFFFE, 0xE0DD) + Le32(0);
}

struct Case {
    const char* name;
    std::string bytes;
    int frames;
    std::vector<std::uint32_t> values;  // every frame's, one after another
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

Case BigEndian32() {
    RawDicom raw("1.2.840.10008.1.2.2");
    Image(raw, 1, 2, 1, 32, 32, 31, "MONOCHROME2")
        .Add(0x7FE0, 0x0010, "OW", Be32(0x00130EE8u) + Be32(0xFF000001u));
    return {"BigEndian32", raw.Bytes(), 1, {0x00130EE8u, 0xFF000001u}};
}

Case Rle16BitRed() {
    // One pixel of pure red and one of pure blue, 16 bits per sample.
    RawDicom raw("1.2.840.10008.1.2.5");
    Image(raw, 1, 2, 3, 16, 16, 15, "RGB")
        .AddBytes(Encapsulated(RleFragment(
            {std::string("\xFF\x00", 2), std::string("\xFF\x00", 2), std::string(2, '\0'),
             std::string(2, '\0'), std::string("\x00\xFF", 2), std::string("\x00\xFF", 2)})));
    return {"Rle16BitRgb", raw.Bytes(), 1, {19595, 7471}};
}

Case Rle32BitGrey() {
    RawDicom raw("1.2.840.10008.1.2.5");
    Image(raw, 1, 2, 1, 32, 32, 31, "MONOCHROME2")
        .AddBytes(Encapsulated(RleFragment({std::string("\x00\x12", 2), std::string("\x00\x34", 2),
                                            std::string("\x01\x56", 2), "\x02\x78"})));
    return {"Rle32BitGrey", raw.Bytes(), 1, {0x00000102u, 0x12345678u}};
}

Case HighBitAtTheTop() {
    // 12 bits stored in bits 4..15.
    RawDicom raw;
    Image(raw, 1, 3, 1, 16, 12, 15, "MONOCHROME2")
        .Add(0x7FE0, 0x0010, "OW", Le16(4095 << 4) + Le16(2048 << 4) + Le16((1 << 4) | 0xF));
    return {"HighBit15Stored12", raw.Bytes(), 1, {4095, 2048, 1}};
}

Case OneBitOddFrames() {
    // Two 3 x 3 frames: 18 bits, the second frame starting at bit 9.
    RawDicom raw;
    Image(raw, 3, 3, 1, 1, 1, 0, "MONOCHROME2", 2)
        .Add(0x7FE0, 0x0010, "OB", std::string("\x55\x83\x02\x00", 4));
    return {
        "OneBitTwoFrames", raw.Bytes(), 2, {1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1}};
}

Case UnknownSequenceOfUndefinedLength() {
    // A private sequence as an archive stores it: UN, undefined length,
    // implicit VR little endian inside.
    const std::string inner = Tag(0x0009, 0x1002) + Le32(4) + "ABCD";
    const std::string sequence = Tag(0x0009, 0x0010) + "LO" + Le16(6) + "CORVAN" +
                                 Tag(0x0009, 0x1001) + "UN" + Le16(0) + Le32(0xFFFFFFFFu) +
                                 Tag(0xFFFE, 0xE000) + Le32(0xFFFFFFFFu) + inner +
                                 Tag(0xFFFE, 0xE00D) + Le32(0) + Tag(0xFFFE, 0xE0DD) + Le32(0);
    RawDicom raw;
    raw.Add(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7").AddBytes(sequence);
    Image(raw, 1, 2, 1, 16, 16, 15, "MONOCHROME2").Add(0x7FE0, 0x0010, "OW", Le16(7) + Le16(9));
    return {"UnSequenceUndefinedLength", raw.Bytes(), 1, {7, 9}};
}

class ReaderCase : public ::testing::TestWithParam<Case> {};

TEST_P(ReaderCase, GivesEveryValueExactly) {
    TempDir dir;
    const std::string path = dir.File("case.dcm");
    testing_support::WriteBytes(path, GetParam().bytes);
    EXPECT_TRUE(dcmreader::CheckElementLengths(path).fits);
    CiDcmLib reader;
    reader.SetFilename(path);
    ASSERT_EQ(reader.Read(), "");
    ASSERT_EQ(reader.GetNumberOfFrames(), GetParam().frames);
    const std::size_t pixels = reader.GetPixelsPerFrame();
    std::vector<std::uint32_t> values;
    for (int f = 0; f < reader.GetNumberOfFrames(); ++f) {
        values.insert(values.end(), reader.GetDataPtr(f), reader.GetDataPtr(f) + pixels);
    }
    EXPECT_EQ(values, GetParam().values);
}

INSTANTIATE_TEST_SUITE_P(Encodings, ReaderCase,
                         ::testing::Values(BigEndian32(), Rle16BitRed(), Rle32BitGrey(),
                                           HighBitAtTheTop(), OneBitOddFrames(),
                                           UnknownSequenceOfUndefinedLength()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
