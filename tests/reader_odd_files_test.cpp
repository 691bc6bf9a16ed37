// Real files that are valid DICOM but odd: padded, lower-precision
// codestreams, retired syntaxes, float images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "dcmreader/ci_dcm_lib.h"
#include "dcmreader/dicomdir_records.h"
#include "dcmreader/element_walker.h"
#include "tests/support/dicom_fixture.h"
#include "tests/support/raw_dicom.h"
#include "tests/support/temp_dir.h"

using testing_support::DicomFixture;
using testing_support::TempDir;

namespace {

// Joins every frame's samples in frame order, taking GetPixelsPerFrame values from each frame's
// 32-bit buffer. Two reads can then be compared with a single vector equality.
std::vector<std::uint32_t> Samples(const CiDcmLib& reader) {
    std::vector<std::uint32_t> all;
    for (int f = 0; f < reader.GetNumberOfFrames(); ++f) {
        const std::uint32_t* frame = reader.GetDataPtr(f);
        all.insert(all.end(), frame, frame + reader.GetPixelsPerFrame());
    }
    return all;
}

// The result of one read: the error text, and samples filled only when the error is empty.
struct Read {
    std::string error;
    std::vector<std::uint32_t> samples;
};

// A new reader for each call, so reads share no state. Samples are taken only after Read succeeds,
// so a failed read leaves the vector empty.
Read ReadFile(const std::string& path) {
    CiDcmLib reader;
    reader.SetFilename(path);
    Read read{reader.Read(), {}};
    if (read.error.empty()) read.samples = Samples(reader);
    return read;
}

// The syntax the fixture is written in, its frame count, and the name used as the test label.
struct PaddedCase {
    const char* name;
    const char* syntax;
    int frames;
};

void PrintTo(const PaddedCase& c, std::ostream* out) {
    *out << c.name;
}

class PaddedFileTest : public ::testing::TestWithParam<PaddedCase> {};

// Scanners and media pad files with zero bytes after the data set, a block
// or two; any other byte there, or more than a mebibyte of zeros, is damage.
TEST_P(PaddedFileTest, ZerosAfterTheDataSetEndItAndAnythingElseIsDamage) {
    TempDir dir;
    DicomFixture f = DicomFixture::Basic();
    f.transferSyntax = GetParam().syntax;
    f.frames = GetParam().frames;
    f.rows = 9;  // GDCM's JPEG 2000 encoder fails on the smallest images
    f.columns = 7;
    // Number of Frames is added only for multi-frame cases. The ramp then covers every frame, for
    // example 9 x 7 x 3 = 189 samples for JPEG-LS and JPEG 2000.
    if (f.frames > 1) f.With(0x0028, 0x0008, "IS", std::to_string(f.frames));
    f.Samples16(testing_support::Ramp16(std::size_t(f.rows * f.columns * f.frames), 100, 7));
    const std::string plain = dir.File("plain.dcm");
    testing_support::WriteDicom(plain, f);
    // The unpadded file is the reference: every padded read must return exactly these samples.
    const Read expected = ReadFile(plain);
    ASSERT_EQ(expected.error, "");
    const std::string bytes = testing_support::ReadBytes(plain);
    // Both the smallest padding, two zeros, and exactly kMostPadding zeros must read as the plain
    // file does.
    for (const std::size_t zeros : {std::size_t(2), dcmreader::kMostPadding}) {
        const std::string padded = dir.File("padded" + std::to_string(zeros) + ".dcm");
        testing_support::WriteBytes(padded, bytes + std::string(zeros, '\0'));
        const Read read = ReadFile(padded);
        EXPECT_EQ(read.error, "") << zeros << " zero bytes";
        EXPECT_EQ(read.samples, expected.samples) << zeros << " zero bytes";
    }
    const std::string junk = dir.File("junk.dcm");
    // The 64 zeros alone would be accepted, so the error must come from the text after them.
    testing_support::WriteBytes(junk, bytes + std::string(64, '\0') + "junk after the data set");
    EXPECT_NE(ReadFile(junk).error, "");
    const std::string tooLong = dir.File("tooLong.dcm");
    // Two zero bytes beyond the limit must be refused as damage, not read.
    testing_support::WriteBytes(tooLong, bytes + std::string(dcmreader::kMostPadding + 2, '\0'));
    EXPECT_EQ(ReadFile(tooLong).error, "The DICOM file is damaged or truncated");
}

INSTANTIATE_TEST_SUITE_P(Syntaxes, PaddedFileTest,
                         ::testing::Values(PaddedCase{"ImplicitLittle", "1.2.840.10008.1.2", 1},
                                           PaddedCase{"ExplicitLittle", "1.2.840.10008.1.2.1", 1},
                                           PaddedCase{"ExplicitBig", "1.2.840.10008.1.2.2", 1},
                                           PaddedCase{"Rle", "1.2.840.10008.1.2.5", 2},
                                           PaddedCase{"JpegLossless", "1.2.840.10008.1.2.4.70", 1},
                                           PaddedCase{"JpegLs", "1.2.840.10008.1.2.4.80", 3},
                                           PaddedCase{"Jpeg2000", "1.2.840.10008.1.2.4.90", 3}),
                         [](const ::testing::TestParamInfo<PaddedCase>& info) {
                             return std::string(info.param.name);
                         });

// Encapsulated pixel data of one fragment a frame, after an empty offset
// table.
// With oddLengths, an odd fragment keeps its odd length and a zero byte
// follows it, as some writers leave a codestream.
std::string Encapsulated(const std::vector<std::string>& fragments, bool oddLengths = false) {
    using testing_support::Le32;
    using testing_support::TagBytes;
    std::string bytes = TagBytes(0xFFFE, 0xE000) + Le32(0);
    for (std::string fragment : fragments) {
        const std::uint32_t length = std::uint32_t(fragment.size());
        // Each fragment is padded to even size; only the length field differs. With oddLengths, a
        // 13-byte fragment is written with length 13 and followed by 14 bytes; otherwise its
        // length says 14.
        if (fragment.size() % 2) fragment.push_back('\0');
        bytes += TagBytes(0xFFFE, 0xE000) +
                 Le32(oddLengths ? length : std::uint32_t(fragment.size())) + fragment;
    }
    // The sequence delimitation item closes the pixel data, with a length of zero.
    return bytes + TagBytes(0xFFFE, 0xE0DD) + Le32(0);
}

// An image's unsigned samples as a JPEG 2000 codestream of the given
// precision, written by OpenJPEG's own encoder.
std::string OpenJpegCodestream(const TempDir& dir, int rows, int columns, int precision,
                               const std::vector<std::uint16_t>& samples) {
    // The samples are written as a PGX file. Its text header gives big-endian order (ML), unsigned
    // samples (+), the precision, then width and height. Each sample follows as two big-endian
    // bytes.
    std::string pgx = "PG ML + " + std::to_string(precision) + " " + std::to_string(columns) + " " +
                      std::to_string(rows) + "\n";
    for (const std::uint16_t v : samples) pgx += {char(v >> 8), char(v & 0xFF)};
    testing_support::WriteBytes(dir.File("image.pgx"), pgx);
    const std::string command = "opj_compress -i " + dir.File("image.pgx") + " -o " +
                                dir.File("image.j2k") + " >/dev/null 2>&1";
    // An empty string signals that opj_compress is missing or failed; the test then stops with a
    // message.
    if (std::system(command.c_str()) != 0) return std::string();
    return testing_support::ReadBytes(dir.File("image.j2k"));
}

// A codestream of 10-bit precision in a file whose Bits Stored says 12:
// GDCM takes the codestream's precision ("fewer bits actually stored"),
// whole file or frame by frame, and the samples are the ones encoded; also
// where the fragment gives the codestream's odd length and a pad byte follows.
TEST(OddFiles, Jpeg2000OfLowerPrecisionThanBitsStored) {
    TempDir dir;
    const int rows = 64, columns = 48;
    std::vector<std::uint16_t> samples(std::size_t(rows * columns));
    // i x 13 mod 1024 stays within 0 to 1023, the 10-bit range the codestream is encoded at.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint16_t(i * 13 % 1024);
    const std::string codestream = OpenJpegCodestream(dir, rows, columns, 10, samples);
    ASSERT_FALSE(codestream.empty()) << "opj_compress (libopenjp2-tools) failed";
    // Offset 40 from the SIZ marker is the first component's Ssiz byte. It holds precision minus
    // one, with the top bit as the sign.
    ASSERT_EQ(codestream[codestream.find("\xFF\x51") + 40], 9);  // precision 10, unsigned
    // Decoders stop at the end of codestream: a byte after it makes the length odd.
    const std::string odd = codestream.size() % 2 ? codestream : codestream + '\0';
    // One or three frames, each with even or odd fragment lengths. Every frame holds the same
    // codestream, so the expected samples are the encoded ones repeated once per frame.
    for (const auto& [frames, oddLength] :
         {std::pair{1, false}, {3, false}, {1, true}, {3, true}}) {
        SCOPED_TRACE(oddLength ? "odd length" : "even length");
        testing_support::RawDicom raw("1.2.840.10008.1.2.4.90");
        // Bits Allocated 16, Bits Stored 12 and High Bit 11 are declared, while the codestream
        // carries 10 bits: this mismatch is what the test is about.
        raw.Add(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.4")
            .Add(0x0010, 0x0010, "PN", "Doe^Jane")
            .AddUs(0x0028, 0x0002, 1)
            .Add(0x0028, 0x0004, "CS", "MONOCHROME2")
            .Add(0x0028, 0x0008, "IS", std::to_string(frames))
            .AddUs(0x0028, 0x0010, rows)
            .AddUs(0x0028, 0x0011, columns)
            .AddUs(0x0028, 0x0100, 16)
            .AddUs(0x0028, 0x0101, 12)
            .AddUs(0x0028, 0x0102, 11)
            .AddUs(0x0028, 0x0103, 0)
            .AddHeaderOnly(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu)
            .AddBytes(Encapsulated(
                std::vector<std::string>(std::size_t(frames), oddLength ? odd : codestream),
                oddLength));
        // One file name per frame count; the even and odd passes with the same count overwrite it.
        const std::string path = dir.File("mr" + std::to_string(frames) + ".dcm");
        testing_support::WriteBytes(path, raw.Bytes());
        const Read read = ReadFile(path);
        ASSERT_EQ(read.error, "") << frames << " frames";
        std::vector<std::uint32_t> expected;
        for (int f = 0; f < frames; ++f)
            expected.insert(expected.end(), samples.begin(), samples.end());
        EXPECT_EQ(read.samples, expected) << frames << " frames";
    }
}

// Runs a command line; false when it fails.
bool RunCommand(const std::string& command) {
    // Output and errors are discarded; only the exit status counts.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// encode and decode are DCMTK command lines, and syntax is the UID that must appear in the encoded
// file. bitsStored is the depth the fixture's samples are written with: 8 for baseline, 12 for the
// other lossy processes, 16 for the lossless ones.
struct ProcessCase {
    const char* name;
    const char* encode;  // a DCMTK command and its options
    const char* decode;
    const char* syntax;
    int bitsStored;
};

void PrintTo(const ProcessCase& c, std::ostream* out) {
    *out << c.name;
}

class JpegProcessTest : public ::testing::TestWithParam<ProcessCase> {};

// Every JPEG process DCMTK writes, the retired spectral selection and
// progressive ones included, reads as DCMTK's own decoder decodes it.
TEST_P(JpegProcessTest, ReadsAsDcmtkDecodesIt) {
    const ProcessCase& c = GetParam();
    TempDir dir;
    DicomFixture f = DicomFixture::Basic();
    f.rows = 33;
    f.columns = 41;
    f.bitsStored = c.bitsStored;
    f.highBit = c.bitsStored - 1;
    std::vector<std::uint16_t> samples(std::size_t(f.rows * f.columns));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::uint16_t((i * 37 + i / 41 * 101) % (1u << c.bitsStored));
    f.Samples16(samples);
    testing_support::WriteDicom(dir.File("plain.dcm"), f);
    ASSERT_TRUE(RunCommand(std::string(c.encode) + " " + dir.File("plain.dcm") + " " +
                           dir.File("coded.dcm")));
    // The encoded file must contain the expected syntax UID, so each case really exercises its own
    // process.
    ASSERT_NE(testing_support::ReadBytes(dir.File("coded.dcm")).find(c.syntax), std::string::npos);
    ASSERT_TRUE(RunCommand(std::string(c.decode) + " " + dir.File("coded.dcm") + " " +
                           dir.File("ref.dcm")));
    // The reference is DCMTK's decoded, uncompressed copy, read by this reader. Lossy processes
    // are therefore compared with DCMTK's output, not with the original samples.
    const Read expected = ReadFile(dir.File("ref.dcm"));
    ASSERT_EQ(expected.error, "");
    const Read read = ReadFile(dir.File("coded.dcm"));
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.samples, expected.samples);
}

INSTANTIATE_TEST_SUITE_P(
    Processes, JpegProcessTest,
    ::testing::Values(
        ProcessCase{"Baseline", "dcmcjpeg +eb", "dcmdjpeg", "1.2.840.10008.1.2.4.50", 8},
        ProcessCase{"Extended", "dcmcjpeg +ee", "dcmdjpeg", "1.2.840.10008.1.2.4.51", 12},
        ProcessCase{"SpectralSelection", "dcmcjpeg +es", "dcmdjpeg", "1.2.840.10008.1.2.4.53", 12},
        ProcessCase{"Progressive", "dcmcjpeg +ep", "dcmdjpeg", "1.2.840.10008.1.2.4.55", 12},
        ProcessCase{"Lossless", "dcmcjpeg +el +sv 7", "dcmdjpeg", "1.2.840.10008.1.2.4.57", 16},
        ProcessCase{"LosslessSv1", "dcmcjpeg +e1", "dcmdjpeg", "1.2.840.10008.1.2.4.70", 16},
        ProcessCase{"JpegLs", "dcmcjpls +el", "dcmdjpls", "1.2.840.10008.1.2.4.80", 16},
        ProcessCase{"JpegLsNearLossless", "dcmcjpls +en", "dcmdjpls", "1.2.840.10008.1.2.4.81",
                    12}),
    [](const ::testing::TestParamInfo<ProcessCase>& info) { return std::string(info.param.name); });

// codestreamStart is the marker pair used to cut a codestream out of a GDCM-written file.
// offsetTable chooses between a filled and an empty basic offset table.
struct SplitCase {
    const char* name;
    const char* syntax;
    const char* codestreamStart;
    bool offsetTable;
};

void PrintTo(const SplitCase& c, std::ostream* out) {
    *out << c.name;
}

class SplitFramesTest : public ::testing::TestWithParam<SplitCase> {};

// Encapsulated pixel data whose frames span several fragments each.
std::string SplitEncapsulated(const std::string& codestream, int frames, bool offsetTable) {
    using testing_support::Le32;
    using testing_support::TagBytes;
    // The split point is half the size, rounded down to even, so the first fragment never needs a
    // pad byte. For example, 1001 bytes split into 500 and 501, and the second is padded to 502.
    const std::size_t half = codestream.size() / 2 & ~std::size_t(1);
    const std::string first = codestream.substr(0, half), second = codestream.substr(half);
    std::string table;
    std::uint32_t offset = 0;
    for (int f = 0; f < frames; ++f) {
        table += Le32(offset);
        // Each frame takes two 8-byte item headers plus both fragments, the second with its pad.
        // With 500 and 501 bytes that is 16 + 500 + 502 = 1018 bytes, so the offsets run 0, 1018,
        // 2036.
        offset += std::uint32_t(16 + first.size() + second.size() + second.size() % 2);
    }
    std::string bytes =
        TagBytes(0xFFFE, 0xE000) + Le32(offsetTable ? std::uint32_t(table.size()) : 0);
    if (offsetTable) bytes += table;
    for (int f = 0; f < frames; ++f) {
        for (std::string fragment : {first, second}) {
            if (fragment.size() % 2) fragment.push_back('\0');
            bytes += TagBytes(0xFFFE, 0xE000) + Le32(std::uint32_t(fragment.size())) + fragment;
        }
    }
    return bytes + TagBytes(0xFFFE, 0xE0DD) + Le32(0);
}

// Multi-frame files whose frames each span two fragments, which GDCM
// refuses whole: the fragments of each frame are joined (by the offset
// table, or where a codestream begins) and the frames decoded one by one.
TEST_P(SplitFramesTest, FramesSpanningFragmentsAreJoined) {
    const SplitCase& c = GetParam();
    TempDir dir;
    DicomFixture f = DicomFixture::Basic();
    f.rows = 33;
    f.columns = 41;
    f.transferSyntax = c.syntax;
    const std::vector<std::uint16_t> samples = testing_support::Ramp16(33 * 41, 7, 19);
    f.Samples16(samples);
    testing_support::WriteDicom(dir.File("one.dcm"), f);
    const std::string one = testing_support::ReadBytes(dir.File("one.dcm"));
    // One frame's codestream is cut from the GDCM file, from its first start marker to two bytes
    // past the last FF D9.
    const std::size_t start = one.find(c.codestreamStart), end = one.rfind("\xFF\xD9");
    ASSERT_TRUE(start != std::string::npos && end != std::string::npos);
    testing_support::RawDicom raw(c.syntax);
    raw.Add(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.4")
        .Add(0x0010, 0x0010, "PN", "Doe^Jane")
        .AddUs(0x0028, 0x0002, 1)
        .Add(0x0028, 0x0004, "CS", "MONOCHROME2")
        .Add(0x0028, 0x0008, "IS", "3")
        .AddUs(0x0028, 0x0010, 33)
        .AddUs(0x0028, 0x0011, 41)
        .AddUs(0x0028, 0x0100, 16)
        .AddUs(0x0028, 0x0101, 16)
        .AddUs(0x0028, 0x0102, 15)
        .AddUs(0x0028, 0x0103, 0)
        .AddHeaderOnly(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu)
        .AddBytes(SplitEncapsulated(one.substr(start, end + 2 - start), 3, c.offsetTable));
    testing_support::WriteBytes(dir.File("split.dcm"), raw.Bytes());
    const Read read = ReadFile(dir.File("split.dcm"));
    ASSERT_EQ(read.error, "");
    // Every frame repeats the same codestream, so the expected samples are the ramp three times
    // over.
    std::vector<std::uint32_t> expected;
    for (int frame = 0; frame < 3; ++frame)
        expected.insert(expected.end(), samples.begin(), samples.end());
    EXPECT_EQ(read.samples, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, SplitFramesTest,
    ::testing::Values(SplitCase{"JpegLs", "1.2.840.10008.1.2.4.80", "\xFF\xD8", false},
                      SplitCase{"JpegLsWithOffsets", "1.2.840.10008.1.2.4.80", "\xFF\xD8", true},
                      SplitCase{"Jpeg2000", "1.2.840.10008.1.2.4.90", "\xFF\x4F\xFF\x51", false},
                      SplitCase{"Jpeg2000WithOffsets", "1.2.840.10008.1.2.4.90", "\xFF\x4F\xFF\x51",
                                true}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

struct FloatCase {
    const char* name;
    const char* syntax;
    int width;        // 4: Float Pixel Data, 8: Double Float
    bool helperOnly;  // an element out of order leaves the file to the helper
    bool units;       // a Real World Value Mapping names the units
};

void PrintTo(const FloatCase& c, std::ostream* out) {
    *out << c.name;
}

class FloatPixelTest : public ::testing::TestWithParam<FloatCase> {};

// The Real World Value Mapping of a parametric map, naming its units.
std::string MappingSequence(const std::string& units) {
    using testing_support::Le32;
    using testing_support::TagBytes;
    // The code value's length is fixed at 6, so units must be exactly 6 bytes. The test passes
    // "mm2/s " and expects "mm2/s" back, without the trailing space.
    const std::string code = TagBytes(0x0008, 0x0100) + "SH" + testing_support::Le16(6) + units;
    const std::string undefined = Le32(0xFFFFFFFFu);
    const std::string item = TagBytes(0xFFFE, 0xE000) + undefined;
    const std::string itemEnd = TagBytes(0xFFFE, 0xE00D) + Le32(0);
    const std::string sequenceEnd = TagBytes(0xFFFE, 0xE0DD) + Le32(0);
    // Every sequence and item has undefined length and ends with a delimitation item, so the
    // reader has to walk the nesting. (0040,9096) holds one item, which holds (0040,08EA), whose
    // one item holds the code value.
    const std::string unitsSequence = TagBytes(0x0040, 0x08EA) + "SQ" + std::string(2, '\0') +
                                      undefined + item + code + itemEnd + sequenceEnd;
    return TagBytes(0x0040, 0x9096) + "SQ" + std::string(2, '\0') + undefined + item +
           unitsSequence + itemEnd + sequenceEnd;
}

// Float and double float pixel data, the research maps' encoding: every
// value comes back through the frames' rescale, to a 65536th of the range;
// what is not a number shows as the lowest value.
TEST_P(FloatPixelTest, ValuesComeBackThroughTheRescale) {
    const FloatCase& c = GetParam();
    // Twelve values fill two frames of 2 x 3. They range from -3.5 to 1000, and the NaN sits in
    // frame 0.
    const std::vector<double> values = {-3.5,  0.0,    1.25, std::nan(""), 1000.0, 7.75,
                                        250.5, -0.125, 42.0, 99.0,         0.5,    -3.0};
    const bool big = std::string(c.syntax) == "1.2.840.10008.1.2.2";
    std::string bytes;
    for (const double v : values) {
        char raw[8];
        if (c.width == 4) {
            const float f = float(v);
            std::memcpy(raw, &f, 4);
        } else {
            std::memcpy(raw, &v, 8);
        }
        // For the big-endian syntax, each value's native bytes are reversed.
        if (big) std::reverse(raw, raw + c.width);
        bytes.append(raw, std::size_t(c.width));
    }
    testing_support::RawDicom raw(c.syntax);
    raw.Add(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.30")
        .Add(0x0010, 0x0010, "PN", "Doe^Jane");
    // Study Date (0008,0020) is written after Patient's Name (0010,0010), so the tags are not in
    // ascending order.
    if (c.helperOnly) raw.Add(0x0008, 0x0020, "DA", "20260101");  // after (0010,0010)
    raw.AddUs(0x0028, 0x0002, 1)
        .Add(0x0028, 0x0004, "CS", "MONOCHROME2")
        .Add(0x0028, 0x0008, "IS", "2")
        .AddUs(0x0028, 0x0010, 2)
        .AddUs(0x0028, 0x0011, 3)
        .AddUs(0x0028, 0x0100, std::uint16_t(8 * c.width));
    if (c.units) raw.AddBytes(MappingSequence("mm2/s "));
    // Float Pixel Data (7FE0,0008) as OF, or Double Float Pixel Data (7FE0,0009) as OD, takes the
    // place of (7FE0,0010).
    raw.Add(0x7FE0, c.width == 4 ? 0x0008 : 0x0009, c.width == 4 ? "OF" : "OD", bytes);
    TempDir dir;
    const std::string path = dir.File("map.dcm");
    testing_support::WriteBytes(path, raw.Bytes());
    CiDcmLib reader;
    reader.SetFilename(path);
    ASSERT_EQ(reader.Read(), "");
    ASSERT_EQ(reader.GetNumberOfFrames(), 2);
    ASSERT_EQ(reader.GetPixelsPerFrame(), 6u);
    EXPECT_EQ(reader.GetValueUnits(), c.units ? "mm2/s" : "");
    // The tolerance uses the span of all twelve values over 65535 steps: 1003.5 / 65535 is about
    // 0.0153. Half a step, plus a tiny margin, is allowed.
    const double step = (1000.0 + 3.5) / 65535;
    for (int f = 0; f < 2; ++f) {
        const dcmreader::FrameDisplayTexts display = reader.GetFrameDisplay(f);
        // Each frame has its own slope and intercept as display texts. The stored value times
        // slope, plus intercept, gives the real value.
        const double slope = std::stod(display.slope), intercept = std::stod(display.intercept);
        for (std::size_t i = 0; i < 6; ++i) {
            const double expected = values[std::size_t(f) * 6 + i];
            const double got = reader.GetDataPtr(f)[i] * slope + intercept;
            EXPECT_NEAR(got, std::isnan(expected) ? -3.5 : expected, step / 2 + 1e-9)
                << "frame " << f << " pixel " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, FloatPixelTest,
    ::testing::Values(FloatCase{"Float", "1.2.840.10008.1.2.1", 4, false, true},
                      FloatCase{"DoubleFloat", "1.2.840.10008.1.2.1", 8, false, false},
                      FloatCase{"FloatBigEndian", "1.2.840.10008.1.2.2", 4, false, false},
                      FloatCase{"FloatInTheHelper", "1.2.840.10008.1.2.1", 4, true, true},
                      FloatCase{"DoubleFloatInTheHelper", "1.2.840.10008.1.2.1", 8, true, false},
                      FloatCase{"FloatBigEndianInTheHelper", "1.2.840.10008.1.2.2", 4, true,
                                false}),
    [](const ::testing::TestParamInfo<FloatCase>& info) { return std::string(info.param.name); });

// A damaged record type makes DCMTK throw while it loads the index: the
// index is refused, the reader goes on.
TEST(DicomdirRecords, AnIndexDcmtkThrowsOnIsRefused) {
    // CORVANE_TEST_SUPPORT_DIR is pasted in front of the literal to reach a fuzzing corpus file.
    // The parse must give the generic DICOMDIR error and keep no partial records.
    const dcmreader::DicomdirContent content = dcmreader::ParseDicomdir(
        CORVANE_TEST_SUPPORT_DIR "/../../fuzz/corpus/dicomdir/throwing_record_type");
    EXPECT_EQ(content.error, "The DICOMDIR cannot be read");
    EXPECT_TRUE(content.records.empty());
}

// The resident peak of this process while body runs, in MiB, over what it
// held before.
long PeakMiBDuring(const std::function<void()>& body) {
    // Reads one kB figure from /proc/self/status: the line starting with key, parsed just after
    // it. It returns 0 if no line matches.
    auto status = [](const char* key) {
        std::ifstream in("/proc/self/status");
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
        }
        return 0L;
    };
    // Without this reset, VmHWM would still hold peaks from earlier tests in the same process.
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from now
    const long before = status("VmRSS:");
    body();
    // VmHWM and VmRSS are both in kB; their difference is converted to MiB.
    return (status("VmHWM:") - before) / 1024;
}

// A large index is walked in its bytes: 100,000 records (6 MiB) cost about
// the file's size and the records kept (28 MiB when written), not DCMTK's
// objects for each record (147 MiB).
TEST(DicomdirRecords, ALargeIndexCostsAboutItsSize) {
    using testing_support::Le16;
    using testing_support::Le32;
    using testing_support::TagBytes;
    // An explicit-VR element with a 2-byte length. Odd values are padded to even, UI with a zero
    // byte and every other VR with a space.
    auto element = [](std::uint16_t group, std::uint16_t number, const char* vr,
                      std::string value) {
        if (value.size() % 2 != 0) value += std::string(vr) == "UI" ? '\0' : ' ';
        return TagBytes(group, number) + vr + Le16(std::uint16_t(value.size())) + value;
    };
    // An item of defined length that holds the given elements.
    auto item = [](const std::string& elements) {
        return TagBytes(0xFFFE, 0xE000) + Le32(std::uint32_t(elements.size())) + elements;
    };
    constexpr int kRecords = 100000;
    // One SERIES record, then 100,000 IMAGE records, each with a two-part file ID and a SOP
    // instance UID. Only the IMAGE records are counted, and each must carry the series UID 1.2.3
    // from the record before them.
    std::string records =
        item(element(0x0004, 0x1430, "CS", "SERIES") + element(0x0020, 0x000E, "UI", "1.2.3"));
    for (int n = 0; n < kRecords; ++n) {
        records += item(element(0x0004, 0x1430, "CS", "IMAGE") +
                        element(0x0004, 0x1500, "CS", "DICOM\\IMG" + std::to_string(n)) +
                        element(0x0004, 0x1511, "UI", "1.2.3.4." + std::to_string(n)));
    }
    testing_support::RawDicom index;
    // The Directory Record Sequence (0004,1220) has undefined length and ends with a sequence
    // delimitation item.
    index.AddBytes(TagBytes(0x0004, 0x1220) + "SQ" + std::string(2, '\0') + Le32(0xFFFFFFFF) +
                   records + TagBytes(0xFFFE, 0xE0DD) + Le32(0));
    TempDir dir;
    const std::string path = (dir.path() / "DICOMDIR").string();
    std::ofstream(path, std::ios::binary) << index.Bytes();

    dcmreader::DicomdirContent content;
    // Only the parse is measured. The file and its roughly 6 MiB string were built beforehand, so
    // they are part of the baseline.
    const long peakMiB = PeakMiBDuring([&] { content = dcmreader::ParseDicomdir(path); });
    EXPECT_EQ(content.error, "");
    ASSERT_EQ(content.records.size(), std::size_t(kRecords));
    // The last record's backslash-separated file ID comes back split into its parts.
    EXPECT_EQ(content.records.back().fileId, (std::vector<std::string>{"DICOM", "IMG99999"}));
    EXPECT_EQ(content.records.back().sopInstanceUid, "1.2.3.4.99999");
    EXPECT_EQ(content.records.back().seriesUid, "1.2.3");
    // The 60 MiB limit falls between what the file and its kept records cost and what a per-record
    // object tree would.
    EXPECT_LT(peakMiB, 60) << "the index is " << index.Bytes().size() / (1 << 20) << " MiB";
}

}  // namespace
