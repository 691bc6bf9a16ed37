/*
 * Checks that CiDcmLib gives back pixel values and spacing as they were written. Each test builds
 * a DicomFixture, writes it to a file in a TempDir, and reads it with SetFilename and Read. It
 * asserts that Read returns an empty string before it looks at GetDataPtr, TakeFrame,
 * TakeColourFrame, GetTag or GetSpacing. Frames come back as one 32-bit value per pixel, so the
 * Frame helper copies a frame out for comparison. Parameterised suites repeat one test over
 * transfer syntax UIDs, colour layouts and coded multi-frame cases, and one test reads this
 * process's memory mappings to see where large decoded frames live.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dcmreader/ci_dcm_lib.h"
#include "tests/support/dicom_fixture.h"
#include "tests/support/temp_dir.h"

using testing_support::DicomFixture;
using testing_support::TempDir;

namespace {

// Copies a frame's first `pixels` values, or gives an empty vector when GetDataPtr has no such
// frame, so a missing frame fails the comparison instead of being read through null. The caller
// must pass the frame's real pixel count, because nothing here checks it.
std::vector<std::uint32_t> Frame(const CiDcmLib& reader, int frame, std::size_t pixels) {
    const std::uint32_t* data = reader.GetDataPtr(frame);
    if (!data) return {};
    return std::vector<std::uint32_t>(data, data + pixels);
}

// 12-bit samples, different in every frame; smooth enough for every encoder
// to compress (a lossless encoder may refuse noise that would grow).
std::vector<std::uint16_t> Pattern(std::size_t count) {
    std::vector<std::uint16_t> samples(count);
    // A step of 61 with a small i % 3 wobble, wrapped at 4096, keeps every value within 12 bits.
    // For example i = 1 gives 62, i = 2 gives 124, and i = 68 gives (4148 + 2) % 4096 = 54.
    for (std::size_t i = 0; i < count; ++i) samples[i] = std::uint16_t((i * 61 + i % 3) % 4096);
    // The formula gives 0 at i = 0, so the 12-bit maximum is placed there to make sure the top of
    // the range is exercised.
    samples[0] = 4095;
    return samples;
}

// One transfer syntax under test: name labels the generated test and uid is written into the
// fixture.
struct SyntaxCase {
    const char* name;
    const char* uid;
};

// Lets gtest print a case by its name in failure messages instead of as raw bytes.
void PrintTo(const SyntaxCase& c, std::ostream* os) {
    *os << c.name;
}

class LosslessSyntaxTest : public ::testing::TestWithParam<SyntaxCase> {};

// Three 7 x 9 frames of the 12-bit samples given (7 x 9 x 3 of them).
DicomFixture ThreeFrames(const char* syntax, const std::vector<std::uint16_t>& samples) {
    DicomFixture fixture = DicomFixture::Basic();
    fixture.rows = 7;
    fixture.columns = 9;
    // The frames field sets the layout, and Number of Frames (0028,0008) is also added as an
    // element with the text "3", so the file itself declares three frames.
    fixture.frames = 3;
    fixture.bitsStored = 12;
    // The high bit of 11 matches the 12 stored bits.
    fixture.highBit = 11;
    fixture.transferSyntax = syntax;
    fixture.Samples16(samples).With(0x0028, 0x0008, "IS", "3");
    return fixture;
}

TEST_P(LosslessSyntaxTest, GivesBackEverySampleOfEveryFrame) {
    TempDir dir;
    const std::size_t pixels = 7 * 9;
    const std::vector<std::uint16_t> samples = Pattern(pixels * 3);
    const DicomFixture fixture = ThreeFrames(GetParam().uid, samples);
    const std::string path = dir.File("image.dcm");
    testing_support::WriteDicom(path, fixture);

    CiDcmLib reader;
    reader.SetFilename(path);
    ASSERT_EQ(reader.Read(), "");
    ASSERT_EQ(reader.GetNumberOfFrames(), 3);
    // Calling GetDataPtr with no index must give the same pointer as frame 0.
    EXPECT_EQ(reader.GetDataPtr(), reader.GetDataPtr(0));
    for (int frame = 0; frame < 3; ++frame) {
        // Frame f covers samples [f * 63, (f + 1) * 63), so frame 1 expects samples 63 through
        // 125. They are widened to 32 bits to match what the reader returns.
        const std::vector<std::uint16_t> expected16(samples.begin() + frame * pixels,
                                                    samples.begin() + (frame + 1) * pixels);
        EXPECT_EQ(Frame(reader, frame, pixels),
                  std::vector<std::uint32_t>(expected16.begin(), expected16.end()))
            << "frame " << frame;
    }
    // One past the last frame gives null instead of a pointer.
    EXPECT_EQ(reader.GetDataPtr(3), nullptr);
    // Rows and Columns come back as decimal text.
    EXPECT_EQ(reader.GetTag(tags::kRows), "7");
    EXPECT_EQ(reader.GetTag(tags::kColumns), "9");
}

// Nine syntaxes: uncompressed in both byte orders, deflated, and the lossless compressed ones. The
// name generator labels each generated test with its case name.
INSTANTIATE_TEST_SUITE_P(Syntaxes, LosslessSyntaxTest,
                         ::testing::Values(SyntaxCase{"ImplicitLittle", "1.2.840.10008.1.2"},
                                           SyntaxCase{"ExplicitLittle", "1.2.840.10008.1.2.1"},
                                           SyntaxCase{"ExplicitBig", "1.2.840.10008.1.2.2"},
                                           SyntaxCase{"Deflated", "1.2.840.10008.1.2.1.99"},
                                           SyntaxCase{"JpegLossless", "1.2.840.10008.1.2.4.57"},
                                           SyntaxCase{"JpegLosslessSV1", "1.2.840.10008.1.2.4.70"},
                                           SyntaxCase{"JpegLs", "1.2.840.10008.1.2.4.80"},
                                           SyntaxCase{"Jpeg2000Lossless", "1.2.840.10008.1.2.4.90"},
                                           SyntaxCase{"Rle", "1.2.840.10008.1.2.5"}),
                         [](const auto& info) { return std::string(info.param.name); });

class LossySyntaxTest : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(LossySyntaxTest, GivesBackSamplesCloseToTheOriginal) {
    TempDir dir;
    DicomFixture fixture = DicomFixture::Basic();
    fixture.rows = fixture.columns = 16;
    fixture.transferSyntax = GetParam().uid;
    std::vector<std::uint8_t> samples(256);
    // Each row of the 16 x 16 image is the same ramp 40, 48, ..., 160 (x * 8 + 40), which stays
    // within 8 bits.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint8_t(i % 16 * 8 + 40);
    fixture.Samples8(samples);
    const std::string path = dir.File("lossy.dcm");
    testing_support::WriteDicom(path, fixture);

    CiDcmLib reader;
    reader.SetFilename(path);
    ASSERT_EQ(reader.Read(), "");
    const std::vector<std::uint32_t> pixels = Frame(reader, 0, 256);
    ASSERT_EQ(pixels.size(), 256u);
    // A lossy decode only has to land within 12 of each original, so a sample of 160 passes
    // anywhere from 148 to 172.
    for (std::size_t i = 0; i < 256; ++i) EXPECT_NEAR(double(pixels[i]), samples[i], 12.0) << i;
}

// These syntaxes may change samples, so only closeness is checked.
INSTANTIATE_TEST_SUITE_P(Syntaxes, LossySyntaxTest,
                         ::testing::Values(SyntaxCase{"JpegBaseline", "1.2.840.10008.1.2.4.50"},
                                           SyntaxCase{"Jpeg2000", "1.2.840.10008.1.2.4.91"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderPixels, SignedSamplesKeepTheirSign) {
    TempDir dir;
    DicomFixture fixture = DicomFixture::Basic();
    fixture.rows = 2;
    fixture.columns = 2;
    fixture.isSigned = true;
    const std::vector<std::int16_t> hu = {-2000, -1000, 0, 1000};
    // The raw 8 bytes of the four int16 values in host order become the pixel data directly.
    fixture.pixelBytes.assign(reinterpret_cast<const char*>(hu.data()), 8);
    const std::string path = dir.File("ct.dcm");
    testing_support::WriteDicom(path, fixture);

    CiDcmLib reader;
    reader.SetFilename(path);
    ASSERT_EQ(reader.Read(), "");
    const std::vector<std::uint32_t> v = Frame(reader, 0, 4);
    // Negative samples must come back sign-extended to 32 bits. So -2000 is expected as
    // uint32_t(-2000), which is 4294965296, and not as the 16-bit pattern 63536.
    ASSERT_EQ(v, (std::vector<std::uint32_t>{std::uint32_t(-2000), std::uint32_t(-1000), 0, 1000}));
}

TEST(ReaderPixels, SignedImageWithoutNegativeValuesKeepsItsValues) {
    TempDir dir;
    DicomFixture fixture = DicomFixture::Basic();
    fixture.rows = 1;
    fixture.columns = 3;
    fixture.isSigned = true;
    // With the signed flag set but no negative sample, the values are expected to come back
    // unchanged.
    fixture.Samples16({5, 70, 300});
    const std::string path = dir.File("positive.dcm");
    testing_support::WriteDicom(path, fixture);
    CiDcmLib reader;
    reader.SetFilename(path);
    ASSERT_EQ(reader.Read(), "");
    EXPECT_EQ(Frame(reader, 0, 3), (std::vector<std::uint32_t>{5, 70, 300}));
}

TEST(ReaderPixels, TwelveBitSamplesKeepTheirValues) {
    TempDir dir;
    DicomFixture fixture = DicomFixture::Basic();
    fixture.rows = 1;
    fixture.columns = 3;
    fixture.bitsStored = 12;
    fixture.highBit = 11;
    // The 12-bit extremes and the midpoint must survive unchanged.
    fixture.Samples16({4095, 0, 2048});
    const std::string path = dir.File("twelve.dcm");
    testing_support::WriteDicom(path, fixture);
    CiDcmLib reader;
    reader.SetFilename(path);
    ASSERT_EQ(reader.Read(), "");
    EXPECT_EQ(Frame(reader, 0, 3), (std::vector<std::uint32_t>{4095, 0, 2048}));
}

// planar is the Planar Configuration (0 interleaved, 1 one plane per colour), bytes holds two
// pixels of three samples each, and expected holds their grey values.
struct ColourCase {
    const char* name;
    const char* photometric;
    int planar;
    const char* syntax;
    std::vector<std::uint8_t> bytes;  // two pixels
    std::vector<std::uint32_t> expected;
};

void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << c.name;
}

class ColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourTest, BecomesOneGreyValuePerPixel) {
    const ColourCase& c = GetParam();
    TempDir dir;
    DicomFixture fixture = DicomFixture::Basic();
    fixture.rows = 1;
    fixture.columns = 2;
    // Three 8-bit samples per pixel, for a 1 x 2 image.
    fixture.samplesPerPixel = 3;
    fixture.bitsAllocated = fixture.bitsStored = 8;
    fixture.highBit = 7;
    fixture.photometric = c.photometric;
    fixture.planarConfiguration = c.planar;
    fixture.transferSyntax = c.syntax;
    fixture.pixelBytes.assign(c.bytes.begin(), c.bytes.end());
    const std::string path = dir.File("colour.dcm");
    testing_support::WriteDicom(path, fixture);
    CiDcmLib reader;
    reader.SetFilename(path);
    ASSERT_EQ(reader.Read(), "");
    // Each of the two colour pixels must become a single grey value.
    EXPECT_EQ(Frame(reader, 0, 2), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Colours, ColourTest,
    ::testing::Values(
        // Rec. 601 luminance: 0.299 R + 0.587 G + 0.114 B, rounded.
        ColourCase{
            "RgbInterleaved", "RGB", 0, "1.2.840.10008.1.2.1", {255, 0, 0, 0, 0, 255}, {76, 29}},
        ColourCase{"RgbPlanar", "RGB", 1, "1.2.840.10008.1.2.1", {255, 0, 0, 0, 0, 255}, {76, 29}},
        ColourCase{"RgbRle", "RGB", 0, "1.2.840.10008.1.2.5", {0, 255, 0, 10, 10, 10}, {150, 10}},
        ColourCase{"YbrFull",
                   "YBR_FULL",
                   0,
                   "1.2.840.10008.1.2.1",
                   {200, 128, 128, 17, 90, 40},
                   {200, 17}}),
    [](const auto& info) { return std::string(info.param.name); });

// tolerance is the largest absolute difference allowed for a grey value or a colour channel
// against the uncompressed read.
struct CodedCase {
    const char* name;
    const char* uid;
    bool colour;
    int tolerance;  // 0 for lossless syntaxes
};

void PrintTo(const CodedCase& c, std::ostream* os) {
    *os << c.name;
}

// Four 24 x 20 frames of smooth 8-bit samples (three a pixel for colour),
// different in every frame.
std::string CodedFrames(bool colour) {
    std::string bytes;
    for (int f = 0; f < 4; ++f) {
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 24; ++x) {
                // The largest v is 23 * 5 + 19 * 3 + 3 * 20 = 232, so the char never wraps. Each
                // frame adds 20, which makes every frame differ.
                const int v = x * 5 + y * 3 + f * 20;
                bytes += char(v);
                if (colour) {
                    // The second sample falls as the first rises, and the third depends only on
                    // column and frame and stays below 200.
                    bytes += char(255 - v);
                    bytes += char((x * 7 + f * 10) % 200);
                }
            }
        }
    }
    // 4 * 20 * 24 = 1920 bytes for grey, three times that (5760) for colour.
    return bytes;
}

// The file is named after the uid, so the plain and coded files of one case sit side by side in
// dir. Read failure is reported with EXPECT because gtest's ASSERT macros only work in functions
// returning void, and the reader is returned either way.
std::unique_ptr<CiDcmLib> ReadCoded(const TempDir& dir, const CodedCase& c, const char* uid) {
    DicomFixture fixture = DicomFixture::Basic();
    fixture.rows = 20;
    fixture.columns = 24;
    fixture.frames = 4;
    fixture.bitsAllocated = fixture.bitsStored = 8;
    fixture.highBit = 7;
    fixture.samplesPerPixel = c.colour ? 3 : 1;
    fixture.photometric = c.colour ? "RGB" : "MONOCHROME2";
    fixture.transferSyntax = uid;
    fixture.pixelBytes = CodedFrames(c.colour);
    // Number of Frames is declared as 4 to match the frames field.
    fixture.With(0x0028, 0x0008, "IS", "4");
    const std::string path = dir.File(std::string(uid) + ".dcm");
    testing_support::WriteDicom(path, fixture);
    auto reader = std::make_unique<CiDcmLib>();
    reader->SetFilename(path);
    EXPECT_EQ(reader->Read(), "") << uid;
    return reader;
}

// Compressed multi-frame files are decoded a frame at a time: every frame,
// and its colour, must come out as the same frames stored uncompressed do.
class MultiFrameCodedTest : public ::testing::TestWithParam<CodedCase> {};

TEST_P(MultiFrameCodedTest, ReadsLikeTheSameFramesUncompressed) {
    const CodedCase& c = GetParam();
    TempDir dir;
    // The explicit little-endian read is the reference that each coded read must match.
    const std::unique_ptr<CiDcmLib> plain = ReadCoded(dir, c, "1.2.840.10008.1.2.1");
    const std::unique_ptr<CiDcmLib> coded = ReadCoded(dir, c, c.uid);
    ASSERT_EQ(coded->GetNumberOfFrames(), 4);
    const std::size_t pixels = 24 * 20;
    // Splits a packed colour value into three 0 to 255 channels taken from bits 16 to 23, 8 to 15
    // and 0 to 7.
    const auto channels = [](std::uint32_t rgb) {
        return std::array<int, 3>{int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)};
    };
    for (int f = 0; f < 4; ++f) {
        const std::vector<std::uint32_t> want = Frame(*plain, f, pixels);
        const std::vector<std::uint32_t> got = Frame(*coded, f, pixels);
        ASSERT_EQ(got.size(), pixels) << "frame " << f;
        // Tracks the worst absolute difference over the frame; with tolerance 12, a plain 100 may
        // read anywhere from 88 to 112.
        int worst = 0;
        for (std::size_t i = 0; i < pixels; ++i)
            worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
        EXPECT_LE(worst, c.tolerance) << "frame " << f;
        // TakeColourFrame must give a block exactly when the case is colour, as the assert below
        // checks.
        const dcmreader::PixelBlock wantColour = plain->TakeColourFrame(f);
        const dcmreader::PixelBlock gotColour = coded->TakeColourFrame(f);
        ASSERT_EQ(gotColour.get() != nullptr, c.colour) << "frame " << f;
        if (!c.colour) continue;
        worst = 0;
        for (std::size_t i = 0; i < pixels; ++i) {
            const auto a = channels(gotColour.get()[i]), b = channels(wantColour.get()[i]);
            for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(a[k] - b[k]));
        }
        EXPECT_LE(worst, c.tolerance) << "colour of frame " << f;
    }
}

// Lossless cases allow no difference, baseline JPEG allows 12 per grey value, and lossy JPEG 2000
// colour allows 24 per channel.
INSTANTIATE_TEST_SUITE_P(
    Syntaxes, MultiFrameCodedTest,
    ::testing::Values(CodedCase{"JpegLosslessGrey", "1.2.840.10008.1.2.4.70", false, 0},
                      CodedCase{"JpegLsColour", "1.2.840.10008.1.2.4.80", true, 0},
                      CodedCase{"Jpeg2000LosslessColour", "1.2.840.10008.1.2.4.90", true, 0},
                      CodedCase{"JpegLosslessColour", "1.2.840.10008.1.2.4.70", true, 0},
                      CodedCase{"JpegBaselineGrey", "1.2.840.10008.1.2.4.50", false, 12},
                      CodedCase{"Jpeg2000Colour", "1.2.840.10008.1.2.4.91", true, 24}),
    [](const auto& info) { return std::string(info.param.name); });

// Frames are read from the file one by one only where nothing but padding
// follows the pixel data; a vendor's element after it is still listed.
TEST(ReaderPixels, ElementsAfterThePixelDataOfACodedMultiFrameFileAreKept) {
    TempDir dir;
    const std::vector<std::uint16_t> samples = Pattern(7 * 9 * 3);
    DicomFixture fixture = ThreeFrames("1.2.840.10008.1.2.4.80", samples);
    // Adds a private creator (7FE1,0010) and one private element (7FE1,1001), a group numbered
    // above the pixel data's 7FE0.
    fixture.With(0x7FE1, 0x0010, "LO", "VENDOR").With(0x7FE1, 0x1001, "LO", "after pixels");
    const std::string path = dir.File("vendor.dcm");
    testing_support::WriteDicom(path, fixture);
    CiDcmLib reader;
    reader.SetFilename(path);
    ASSERT_EQ(reader.Read(), "");
    // The private element must still be readable by tag with value index 0.
    EXPECT_EQ(reader.GetTag({0x7FE1, 0x1001}, 0), "after pixels");
    // The last frame must still decode to samples 126 to the end.
    EXPECT_EQ(Frame(reader, 2, 7 * 9),
              std::vector<std::uint32_t>(samples.begin() + 2 * 7 * 9, samples.end()));
}

// The memory of the helper's block that holds this process's frames: how
// much of it is resident here, or -1 when no such mapping is left.
long ResidentHandedKb() {
    // Each mapping in smaps starts with a header line naming it, followed by lines such as Rss. A
    // header holding the memfd name marks the next Rss line as the block's.
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inBlock = false;
    // -1 stays only if no matching mapping appears.
    long resident = -1;
    while (std::getline(smaps, line)) {
        if (line.find("memfd:corvane-frames") != std::string::npos) {
            inBlock = true;
        } else if (inBlock && line.rfind("Rss:", 0) == 0) {
            // stol skips the blanks after "Rss:" and stops at " kB". When several mappings match,
            // the first lifts -1 to 0 before adding, and the rest are summed.
            resident = std::max(resident, 0L) + std::stol(line.substr(4));
            // Only the first Rss after a matching header counts.
            inBlock = false;
        }
    }
    return resident;
}

// A file whose decoded frames are large comes in a block the helper hands
// over: the frames live in it without a copy, can be changed, and give
// their pages back as they are dropped, the block going with the last one.
TEST(ReaderPixels, LargeFilesFramesLiveInTheHelpersBlock) {
    TempDir dir;
    DicomFixture fixture = DicomFixture::Basic();
    // 72 frames of 256 x 256 (65536 pixels each) make a decoded size large enough to come in the
    // helper's block.
    constexpr int kFrames = 72;
    fixture.rows = fixture.columns = 256;
    fixture.frames = kFrames;
    fixture.bitsStored = 12;
    fixture.highBit = 11;
    fixture.transferSyntax = "1.2.840.10008.1.2.4.80";
    const std::size_t pixels = 256 * 256;
    const std::vector<std::uint16_t> samples = Pattern(pixels * kFrames);
    fixture.Samples16(samples).With(0x0028, 0x0008, "IS", std::to_string(kFrames));
    const std::string path = dir.File("large.dcm");
    testing_support::WriteDicom(path, fixture);
    // No such block may be mapped before reading, or the counts below would include it.
    ASSERT_EQ(ResidentHandedKb(), -1);

    auto reader = std::make_unique<CiDcmLib>();
    reader->SetFilename(path);
    ASSERT_EQ(reader->Read(), "");
    ASSERT_EQ(reader->GetNumberOfFrames(), kFrames);
    // A mapping present right after Read shows the frames stayed in the handed block.
    ASSERT_GE(ResidentHandedKb(), 0) << "the frames were copied out of the helper's block";
    std::vector<dcmreader::PixelBlock> frames;
    for (int f = 0; f < kFrames; ++f) {
        // Each frame is taken out as a PixelBlock that must stay valid after the reader is
        // destroyed below.
        frames.push_back(reader->TakeFrame(f));
        const std::uint32_t* got = frames.back().get();
        ASSERT_TRUE(got);
        EXPECT_TRUE(std::equal(got, got + pixels, samples.begin() + f * pixels)) << "frame " << f;
    }
    // Destroying the reader must leave the taken frames usable.
    reader.reset();
    frames[0].get()[5] = 77;  // the catalogue rewrites signed samples in place
    EXPECT_EQ(frames[0].get()[5], 77u);

    const long wholeKb = ResidentHandedKb();
    frames.resize(1);
    // One frame of 32-bit values takes 65536 * 4 / 1024 = 256 kB. After keeping one frame, at most
    // 512 kB may stay resident, against 72 * 256 = 18432 kB of values for all frames.
    const long frameKb = long(pixels * 4 / 1024);
    EXPECT_LE(ResidentHandedKb(), 2 * frameKb) << "of " << wholeKb << " kB before";
    frames.clear();
    // Dropping the last frame must remove the block's mapping entirely.
    EXPECT_EQ(ResidentHandedKb(), -1);
}

TEST(ReaderPixels, FileWithoutMetaHeaderIsRead) {
    TempDir dir;
    DicomFixture fixture = DicomFixture::Basic();
    const std::string path = dir.File("bare.dcm");
    // Writes the dataset without a file meta header.
    testing_support::WriteBareDataset(path, fixture);
    CiDcmLib reader;
    reader.SetFilename(path);
    ASSERT_EQ(reader.Read(), "");
    EXPECT_EQ(reader.GetPatientName(), "Doe^Jane");
    // The twelfth pixel of the basic fixture reads as 11.
    EXPECT_EQ(Frame(reader, 0, 12)[11], 11u);
}

TEST(ReaderSpacing, ColumnThenRowThenSliceWithDefaults) {
    TempDir dir;
    struct Case {
        std::vector<testing_support::FixtureElement> elements;
        double expected[3];
    };
    // Pixel Spacing (0028,0030) is row spacing then column spacing, so 0.5\0.25 yields column 0.25
    // first, then row 0.5, and Slice Thickness (0018,0050) of 5 gives the third. Spacing Between
    // Slices (0018,0088) alone sets only the third. Imager Pixel Spacing (0018,1164) is used when
    // Pixel Spacing is absent, and any missing value is 1.0.
    const Case cases[] = {
        {{{0x0028, 0x0030, "DS", "0.5\\0.25"}, {0x0018, 0x0050, "DS", "5"}}, {0.25, 0.5, 5.0}},
        {{{0x0018, 0x0088, "DS", "2.5"}}, {1.0, 1.0, 2.5}},
        {{{0x0018, 0x1164, "DS", "0.1\\0.2"}}, {0.2, 0.1, 1.0}},
        {{}, {1.0, 1.0, 1.0}},
    };
    for (const Case& c : cases) {
        DicomFixture fixture = DicomFixture::Basic();
        // Strips every group 0028 element and any element numbered 0050, so each case starts with
        // no spacing elements.
        fixture.elements.erase(
            std::remove_if(fixture.elements.begin(), fixture.elements.end(),
                           [](const auto& e) { return e.group == 0x0028 || e.element == 0x0050; }),
            fixture.elements.end());
        for (const auto& e : c.elements) fixture.With(e.group, e.element, e.vr, e.value);
        // Every case overwrites the same file and reads it with a fresh reader.
        const std::string path = dir.File("spacing.dcm");
        testing_support::WriteDicom(path, fixture);
        CiDcmLib reader;
        reader.SetFilename(path);
        ASSERT_EQ(reader.Read(), "");
        double spacing[3] = {0, 0, 0};
        reader.GetSpacing(spacing);
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(spacing[i], c.expected[i]) << i;
    }
}

}  // namespace
