// Files whose header claims a far larger image than their data holds: each
// is refused with a clear message before memory is taken for the claim.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "dcmreader/ci_dcm_lib.h"
#include "dcmreader/isolated_reader.h"
#include "tests/support/dicom_fixture.h"
#include "tests/support/raw_dicom.h"
#include "tests/support/temp_dir.h"

using testing_support::DicomFixture;
using testing_support::Le16;
using testing_support::Le32;
using testing_support::RawDicom;
using testing_support::TagBytes;
using testing_support::TempDir;

namespace {

// A monochrome or colour image module of rows x columns, frames frames.
RawDicom ImageModule(const std::string& syntax, int rows, int columns, int frames, int samples,
                     int bits, const std::string& photometric) {
    RawDicom raw(syntax);
    raw.Add(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7")
        .Add(0x0010, 0x0010, "PN", "Doe^Jane")
        .AddUs(0x0028, 0x0002, std::uint16_t(samples))
        .Add(0x0028, 0x0004, "CS", photometric);
    // Planar Configuration 0 is written only for three-sample images.
    if (samples == 3) raw.AddUs(0x0028, 0x0006, 0);
    // Number of Frames is written even for a single frame. Bits allocated and bits stored are
    // equal, with the high bit one below them.
    raw.Add(0x0028, 0x0008, "IS", std::to_string(frames))
        .AddUs(0x0028, 0x0010, std::uint16_t(rows))
        .AddUs(0x0028, 0x0011, std::uint16_t(columns))
        .AddUs(0x0028, 0x0100, std::uint16_t(bits))
        .AddUs(0x0028, 0x0101, std::uint16_t(bits))
        .AddUs(0x0028, 0x0102, std::uint16_t(bits - 1))
        .AddUs(0x0028, 0x0103, 0);
    return raw;
}

// One fragment is wrapped as encapsulated pixel data. First comes an empty basic offset table
// item, then one item holding the fragment with its size as given and no pad byte, then the
// sequence delimiter.
std::string Encapsulate(const std::string& fragment) {
    return TagBytes(0xFFFE, 0xE000) + Le32(0) + TagBytes(0xFFFE, 0xE000) +
           Le32(std::uint32_t(fragment.size())) + fragment + TagBytes(0xFFFE, 0xE0DD) + Le32(0);
}

// The codestream of a small image written by GDCM in syntax, from start to
// its end of image marker.
std::string SmallCodestream(const TempDir& dir, const std::string& syntax, const char* start) {
    // A 33 x 41 ramp image is written in syntax by GDCM into small.dcm.
    DicomFixture f = DicomFixture::Basic();
    f.rows = 33;
    f.columns = 41;
    f.transferSyntax = syntax;
    f.Samples16(testing_support::Ramp16(33 * 41, 5, 3));
    testing_support::WriteDicom(dir.File("small.dcm"), f);
    const std::string bytes = testing_support::ReadBytes(dir.File("small.dcm"));
    // start is searched for over the whole file, header included. The cut ends two bytes past the
    // last FF D9, so the end marker is kept. If start is absent, substr throws std::out_of_range.
    const std::size_t begin = bytes.find(start), end = bytes.rfind("\xFF\xD9");
    return bytes.substr(begin, end + 2 - begin);
}

// Declares 65536 frames of 64 x 64 16-bit samples in explicit big endian, about 512 MiB in all
// (65536 x 8192 bytes). Only one frame's 8192 bytes are supplied.
std::string BigEndianShortOfFrames(const TempDir&) {
    RawDicom raw = ImageModule("1.2.840.10008.1.2.2", 64, 64, 65536, 1, 16, "MONOCHROME2");
    raw.Add(0x7FE0, 0x0010, "OW", std::string(64 * 64 * 2, '\x01'));
    return raw.Bytes();
}

// Palette colour with 8-bit indices: 65536 frames of 64 x 64 are declared, but only 4096 bytes,
// one frame, follow.
std::string PaletteShortOfFrames(const TempDir&) {
    RawDicom raw = ImageModule("1.2.840.10008.1.2.1", 64, 64, 65536, 1, 8, "PALETTE COLOR");
    // Each descriptor gives 256 entries, first mapped value 0 and 16 bits per entry.
    const std::string descriptor = Le16(256) + Le16(0) + Le16(16);
    std::string table;
    // Each table maps index i to i x 257, so index 255 reaches 65535.
    for (int i = 0; i < 256; ++i) table += Le16(std::uint16_t(i * 257));
    raw.Add(0x0028, 0x1101, "US", descriptor)
        .Add(0x0028, 0x1102, "US", descriptor)
        .Add(0x0028, 0x1103, "US", descriptor)
        .Add(0x0028, 0x1201, "OW", table)
        .Add(0x0028, 0x1202, "OW", table)
        .Add(0x0028, 0x1203, "OW", table)
        .Add(0x7FE0, 0x0010, "OB", std::string(64 * 64, '\x07'));
    return raw.Bytes();
}

std::string Jpeg2000LargerThanItsCodestream(const TempDir& dir) {
    const std::string syntax = "1.2.840.10008.1.2.4.90";
    // A 65535 x 4096 frame of 16-bit samples claims just under 512 MiB, yet only the 33 x 41
    // codestream follows.
    RawDicom raw = ImageModule(syntax, 65535, 4096, 1, 1, 16, "MONOCHROME2");
    // A length of 0xFFFFFFFF marks the Pixel Data as encapsulated. Its items follow through
    // AddBytes.
    raw.AddHeaderOnly(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu)
        .AddBytes(Encapsulate(SmallCodestream(dir, syntax, "\xFF\x4F\xFF\x51")));
    return raw.Bytes();
}

std::string JpegLargerThanItsCodestream(const TempDir& dir) {
    const std::string syntax = "1.2.840.10008.1.2.4.70";
    // 16384 x 16384 16-bit samples claim 512 MiB over the same small codestream.
    RawDicom raw = ImageModule(syntax, 16384, 16384, 1, 1, 16, "MONOCHROME2");
    raw.AddHeaderOnly(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu)
        .AddBytes(Encapsulate(SmallCodestream(dir, syntax, "\xFF\xD8")));
    return raw.Bytes();
}

std::string JpegLsLargerThanItsCodestream(const TempDir& dir) {
    const std::string syntax = "1.2.840.10008.1.2.4.80";
    // Four frames of 16384 x 16384 claim 2 GiB, but there is a single fragment holding one small
    // codestream.
    RawDicom raw = ImageModule(syntax, 16384, 16384, 4, 1, 16, "MONOCHROME2");
    raw.AddHeaderOnly(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu)
        .AddBytes(Encapsulate(SmallCodestream(dir, syntax, "\xFF\xD8")));
    return raw.Bytes();
}

// Three short RLE segments for a 65535 x 4096 RGB image.
std::string RleFarShortOfItsImage(const TempDir&) {
    RawDicom raw = ImageModule("1.2.840.10008.1.2.5", 65535, 4096, 1, 3, 8, "RGB");
    std::string segment;
    for (int i = 0; i < 600; ++i) segment += std::string("\x81\x05", 2);  // 128 fives each
    // The RLE header lists 3 segments, at offsets 64, 1264 and 2464, since each segment is 1200
    // bytes. Zeros then fill the rest of the 64-byte header.
    std::string fragment = Le32(3) + Le32(64) + Le32(std::uint32_t(64 + segment.size())) +
                           Le32(std::uint32_t(64 + 2 * segment.size()));
    // Each segment decodes to 600 x 128 = 76,800 bytes. Each colour plane of the declared frame
    // needs 65535 x 4096 = 268,431,360 bytes.
    fragment += std::string(64 - fragment.size(), '\0') + segment + segment + segment;
    raw.AddHeaderOnly(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu).AddBytes(Encapsulate(fragment));
    return raw.Bytes();
}

// A name for the test label, a generator that builds the file's bytes, and the exact error the
// read must return. The generator gets the temp dir because some cases write a codestream there.
struct HostileCase {
    const char* name;
    std::function<std::string(const TempDir&)> bytes;
    const char* error;
};

// gtest prints a case by its name in test output, instead of as raw bytes.
void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

class HostileSizeTest : public ::testing::TestWithParam<HostileCase> {};

// The largest resident set of this process and of its helpers that have
// ended, in megabytes.
long PeakMegabytes() {
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes. RUSAGE_CHILDREN
    // only counts children that have ended and been waited for.
    rusage self{}, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    return std::max(self.ru_maxrss, children.ru_maxrss) / 1024;
}

// Each case writes its file, reads it once and requires the exact error text. The peak resident
// memory of this process and of its ended helpers must then stay under 200 MB, far below what any
// of the files claims.
TEST_P(HostileSizeTest, IsRefusedBeforeMemoryIsTakenForItsClaim) {
    const HostileCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("hostile.dcm");
    testing_support::WriteBytes(path, c.bytes(dir));
    CiDcmLib reader;
    reader.SetFilename(path);
    EXPECT_EQ(reader.Read(), c.error);
    // Without this, a helper kept idle for the next read would not be counted yet, and a large
    // allocation there would go unseen.
    dcmreader::KeepIdleHelpers(0);  // the helper ends, and its peak is counted
    EXPECT_LT(PeakMegabytes(), 200);
}

// The name generator labels each instance after its case, for example
// Shapes/HostileSizeTest.IsRefusedBeforeMemoryIsTakenForItsClaim/RleFarShortOfItsImage.
INSTANTIATE_TEST_SUITE_P(
    Shapes, HostileSizeTest,
    ::testing::Values(HostileCase{"BigEndianShortOfFrames", BigEndianShortOfFrames,
                                  "The pixel data is incomplete (the file may be truncated)"},
                      HostileCase{"PaletteShortOfFrames", PaletteShortOfFrames,
                                  "The pixel data is incomplete (the file may be truncated)"},
                      HostileCase{"Jpeg2000LargerThanItsCodestream",
                                  Jpeg2000LargerThanItsCodestream,
                                  "The image size in the file does not match its compressed data"},
                      HostileCase{"JpegLargerThanItsCodestream", JpegLargerThanItsCodestream,
                                  "The image size in the file does not match its compressed data"},
                      HostileCase{"JpegLsLargerThanItsCodestream", JpegLsLargerThanItsCodestream,
                                  "The image size in the file does not match its compressed data"},
                      HostileCase{"RleFarShortOfItsImage", RleFarShortOfItsImage,
                                  "The pixel data is incomplete (the file may be truncated)"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

}  // namespace
