/*
 * Checks that ReadNative, the in-process reader, gives the same content as ReadIsolated, the
 * helper-based reader, on the same file. Files come either from DicomFixture written by
 * WriteDicom, or from hand-built raw byte strings made with RawDicom, Tag, Le16 and Le32. Each
 * test writes its file into a TempDir, calls ReadNative, and compares the result element by
 * element and frame by frame through ExpectSameContent. Separate tests check that ReadNative
 * returns nothing for a compressed syntax, and that randomly damaged copies are either read as the
 * helper reads them or left to it.
 */
#include "dcmreader/native_read.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "dcmreader/isolated_reader.h"
#include "tests/support/dicom_fixture.h"
#include "tests/support/raw_dicom.h"
#include "tests/support/temp_dir.h"

using namespace dcmreader;
using testing_support::DicomFixture;
using testing_support::Le16;
using testing_support::Le32;
using testing_support::RawDicom;
constexpr auto Tag = testing_support::TagBytes;
using testing_support::TempDir;

namespace {

// Two items, one of undefined length holding a nested undefined-length
// sequence, the other of defined length.
std::string UndefinedLengthSequence() {
    // Odd-length values are padded by hand: "1.2" plus a NUL gives the even length 4 written in
    // the header.
    const std::string inner = Tag(0x0008, 0x1150) + "UI" + Le16(4) + "1.2" + '\0';
    const std::string nested = Tag(0x0008, 0x1140) + "SQ" + Le16(0) + Le32(0xFFFFFFFFu) +
                               Tag(0xFFFE, 0xE000) + Le32(std::uint32_t(inner.size())) + inner +
                               Tag(0xFFFE, 0xE0DD) + Le32(0);
    // 0xFFFFFFFF is the undefined length, so the sequence and the first item must be closed by
    // delimiter tags rather than by a byte count. The second item has a defined length and needs
    // no item delimiter.
    return Tag(0x0008, 0x1115) + "SQ" + Le16(0) + Le32(0xFFFFFFFFu) + Tag(0xFFFE, 0xE000) +
           Le32(0xFFFFFFFFu) + nested + Tag(0xFFFE, 0xE00D) + Le32(0) + Tag(0xFFFE, 0xE000) +
           Le32(std::uint32_t(inner.size())) + inner + Tag(0xFFFE, 0xE0DD) + Le32(0);
}

// Bits Stored and High Bit can be overridden so a file can place the stored bits anywhere in the
// 16-bit word; the high-bit test passes 8 and 11.
std::string RawImage(bool withSequence, std::uint16_t stored = 12, std::uint16_t highBit = 11) {
    RawDicom raw;  // its meta header names secondary capture, as the data set does
    raw.Add(0x0008, 0x0005, "CS", "ISO_IR 100")
        .Add(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7");
    if (withSequence) raw.AddBytes(UndefinedLengthSequence());
    // The name holds one Latin-1 byte, which is only valid text under the ISO_IR 100 character set
    // declared above.
    raw.Add(0x0010, 0x0010, "PN", "M\xfcller^Hans")
        .Add(0x0020, 0x0011, "IS", "3")
        .AddUs(0x0028, 0x0002, 1)
        .Add(0x0028, 0x0004, "CS", "MONOCHROME2")
        .AddUs(0x0028, 0x0010, 2)
        .AddUs(0x0028, 0x0011, 3)
        .AddUs(0x0028, 0x0100, 16)
        .AddUs(0x0028, 0x0101, stored)
        .AddUs(0x0028, 0x0102, highBit)
        .AddUs(0x0028, 0x0103, 0);
    std::string pixels;
    // Six samples for 2 rows by 3 columns. 4095 is the largest 12-bit value, and 0xF123 has bits
    // above the stored 12 set, so both readers must mask or shift the same way.
    for (std::uint16_t v : {0, 1, 4095, 0xF123, 77, 2048}) pixels += Le16(v);
    // The element after the pixel data makes both readers walk past the end of the pixels.
    raw.Add(0x7FE0, 0x0010, "OW", pixels).Add(0xFFFC, 0xFFFC, "OB", std::string(4, '\0'));
    return raw.Bytes();
}

// The first loop runs before the size ASSERT, so every tag that only the native reader found is
// named before the test stops on the count.
void ExpectSameContent(const DicomContent& native, const DicomContent& helper) {
    ASSERT_EQ(helper.error, "");
    for (const auto& [tag, element] : native.elements) {
        EXPECT_EQ(helper.elements.count(tag), 1u) << "only read in process: " << std::hex << tag;
    }
    ASSERT_EQ(native.elements.size(), helper.elements.size());
    for (const auto& [tag, element] : helper.elements) {
        const auto found = native.elements.find(tag);
        ASSERT_NE(found, native.elements.end()) << std::hex << tag;
        EXPECT_EQ(found->second.vr, element.vr) << std::hex << tag;
        EXPECT_EQ(found->second.bytes, element.bytes) << std::hex << tag;
    }
    ASSERT_EQ(native.frames, helper.frames);
    ASSERT_EQ(native.pixelsPerFrame, helper.pixelsPerFrame);
    ASSERT_EQ(native.framePixels.size(), helper.framePixels.size());
    for (std::size_t f = 0; f < helper.framePixels.size(); ++f) {
        // Each frame buffer is compared as pixelsPerFrame * 4 bytes; for 6 pixels that is 24
        // bytes.
        EXPECT_EQ(std::memcmp(native.framePixels[f].get(), helper.framePixels[f].get(),
                              helper.pixelsPerFrame * 4),
                  0);
    }
    ASSERT_EQ(native.frameColour.size(), helper.frameColour.size());
    for (std::size_t f = 0; f < helper.frameColour.size(); ++f) {
        EXPECT_EQ(std::memcmp(native.frameColour[f].get(), helper.frameColour[f].get(),
                              helper.pixelsPerFrame * 4),
                  0);
    }
    ASSERT_EQ(native.frameDisplay.size(), helper.frameDisplay.size());
    for (std::size_t f = 0; f < helper.frameDisplay.size(); ++f) {
        const FrameDisplayTexts &a = native.frameDisplay[f], &b = helper.frameDisplay[f];
        EXPECT_EQ(std::tie(a.slope, a.intercept, a.centre, a.width, a.function),
                  std::tie(b.slope, b.intercept, b.centre, b.width, b.function));
    }
    EXPECT_EQ(native.modalityLut.firstMapped, helper.modalityLut.firstMapped);
    EXPECT_EQ(native.modalityLut.data, helper.modalityLut.data);
}

std::string Short(std::uint16_t group, std::uint16_t element, const std::string& vr,
                  std::string value) {
    // DICOM values have even length, so an odd value gets a trailing space: "-10" (3 bytes)
    // becomes "-10 " with length 4.
    if (value.size() % 2) value += ' ';
    return Tag(group, element) + vr + Le16(std::uint16_t(value.size())) + value;
}

std::string Sequence(std::uint16_t group, std::uint16_t element,
                     const std::vector<std::string>& items) {
    // The sequence has undefined length and ends with a sequence delimiter, while each item
    // carries its own byte count, so items need no item delimiter.
    std::string bytes = Tag(group, element) + "SQ" + Le16(0) + Le32(0xFFFFFFFFu);
    for (const std::string& item : items)
        bytes += Tag(0xFFFE, 0xE000) + Le32(std::uint32_t(item.size())) + item;
    return bytes + Tag(0xFFFE, 0xE0DD) + Le32(0);
}

// Two frames whose rescale the shared functional groups give and whose
// windows the per-frame groups give, and a Modality LUT Sequence.
std::string EnhancedImage() {
    RawDicom raw;
    raw.Add(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7")
        .Add(0x0010, 0x0010, "PN", "Doe^Jane")
        .AddUs(0x0028, 0x0002, 1)
        .Add(0x0028, 0x0004, "CS", "MONOCHROME2")
        .Add(0x0028, 0x0008, "IS", "2")
        .AddUs(0x0028, 0x0010, 2)
        .AddUs(0x0028, 0x0011, 3)
        .AddUs(0x0028, 0x0100, 16)
        .AddUs(0x0028, 0x0101, 12)
        .AddUs(0x0028, 0x0102, 11)
        .AddUs(0x0028, 0x0103, 0);
    const std::string lutData = Le16(1) + Le16(2) + Le16(3) + Le16(4);
    raw.AddBytes(Sequence(
        0x0028, 0x3000,
        {Tag(0x0028, 0x3002) + "US" + Le16(6) + Le16(4) + Le16(10) + Le16(16) +
         Tag(0x0028, 0x3006) + "OW" + Le16(0) + Le32(std::uint32_t(lutData.size())) + lutData}));
    // Rescale comes only from the shared group, so every frame must get slope "2" and intercept
    // "-10".
    raw.AddBytes(Sequence(
        0x5200, 0x9229,
        {Sequence(0x0028, 0x9145,
                  {Short(0x0028, 0x1052, "DS", "-10") + Short(0x0028, 0x1053, "DS", "2")})}));
    const auto voi = [](const char* centre, const char* width, const std::string& function) {
        std::string item = Short(0x0028, 0x1050, "DS", centre) + Short(0x0028, 0x1051, "DS", width);
        if (!function.empty()) item += Short(0x0028, 0x1056, "CS", function);
        return Sequence(0x0028, 0x9132, {item});
    };
    // One per-frame item for each frame. Only the second item carries a VOI LUT function, so the
    // first frame's function must come back empty.
    raw.AddBytes(Sequence(0x5200, 0x9230, {voi("40", "80", ""), voi("50", "90", "SIGMOID")}));
    std::string pixels;
    // Twelve samples, 0 to 1100 in steps of 100, so the 2 declared frames hold 6 samples each.
    for (int v = 0; v < 12; ++v) pixels += Le16(std::uint16_t(v * 100));
    raw.Add(0x7FE0, 0x0010, "OW", pixels);
    return raw.Bytes();
}

struct ReadableCase {
    const char* name;
    DicomFixture fixture;
};

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const ReadableCase& c, std::ostream* os) {
    *os << c.name;
}

DicomFixture Unsigned12() {
    DicomFixture f = DicomFixture::Basic();
    f.bitsStored = 12;
    f.highBit = 11;
    // 0xF000 | 17 sets bits above Bits Stored, so the readers must agree on what to do with them.
    return f.Samples16({0, 1, 4095, 0xF000 | 17, 2048, 3, 9, 4000, 12, 100, 200, 300});
}

DicomFixture Signed() {
    DicomFixture f = DicomFixture::Basic();
    f.isSigned = true;
    // As signed 16-bit values, 0xF830 and 0xFC18 are -2000 and -1000.
    return f.Samples16({0xF830, 0xFC18, 0, 1000, 5, 6, 7, 8, 9, 10, 11, 12});
}

DicomFixture EightBitMonochrome1() {
    DicomFixture f = DicomFixture::Basic();
    f.photometric = "MONOCHROME1";
    f.bitsAllocated = f.bitsStored = 8;
    f.highBit = 7;
    // MONOCHROME1 inverts the grey scale, and 250 and 255 reach the top of the 8-bit range.
    return f.Samples8({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 250, 255});
}

DicomFixture WithTextsAndPrivateTags() {
    DicomFixture f = Unsigned12();
    // ISO_IR 192 declares UTF-8, which the final text uses. The private creator and the private OB
    // element check that private tags reach both element maps with the same bytes.
    return f.With(0x0008, 0x0005, "CS", "ISO_IR 192")
        .With(0x0010, 0x1010, "AS", "042Y")
        .With(0x0018, 0x0050, "DS", "1.25")
        .With(0x0028, 0x0030, "DS", "0.5\\0.25")
        .With(0x0029, 0x0010, "LO", "CORVANE TEST")
        .With(0x0029, 0x1001, "OB", std::string("\1\2\3\4", 4))
        .With(0x0020, 0x4000, "LT", "Zeile \xc3\xa4");
}

// Takes the fixture by value, so the same base fixture can be reused under several transfer
// syntaxes.
DicomFixture Syntax(DicomFixture f, const char* uid) {
    f.transferSyntax = uid;
    return f;
}

DicomFixture Rgb() {
    DicomFixture f = DicomFixture::Basic();
    f.samplesPerPixel = 3;
    f.photometric = "RGB";
    f.bitsAllocated = f.bitsStored = 8;
    f.highBit = 7;
    // 36 bytes give three samples for each of the 12 values that the single-sample fixtures hold
    // per frame.
    return f.Samples8(std::vector<std::uint8_t>(36, 9));
}

DicomFixture TwoFrames() {
    DicomFixture f = DicomFixture::Basic();
    f.frames = 2;
    // 24 samples fill two frames of 12.
    return f.Samples16(std::vector<std::uint16_t>(24, 5));
}

DicomFixture Unknown(DicomFixture f) {
    // A UN element makes both readers keep a value whose VR is not interpreted.
    return f.With(0x0018, 0x0015, "UN", "HEAD");
}

class NativeReadable : public ::testing::TestWithParam<ReadableCase> {};

TEST_P(NativeReadable, GivesExactlyWhatTheHelperGives) {
    TempDir dir;
    const std::string path = dir.File("image.dcm");
    testing_support::WriteDicom(path, GetParam().fixture);
    // A nullopt here means the native reader declined the file, which fails every case in this
    // suite.
    const std::optional<DicomContent> native = ReadNative(path);
    ASSERT_TRUE(native.has_value());
    ExpectSameContent(*native, ReadIsolated(path));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, NativeReadable,
    ::testing::Values(ReadableCase{"Unsigned12", Unsigned12()}, ReadableCase{"Signed", Signed()},
                      ReadableCase{"EightBitMonochrome1", EightBitMonochrome1()},
                      ReadableCase{"TextsAndPrivateTags", WithTextsAndPrivateTags()},
                      ReadableCase{"Implicit", Syntax(Unsigned12(), "1.2.840.10008.1.2")},
                      ReadableCase{"ImplicitSigned", Syntax(Signed(), "1.2.840.10008.1.2")},
                      ReadableCase{"Rgb", Rgb()}, ReadableCase{"TwoFrames", TwoFrames()},
                      ReadableCase{"UnknownVr", Unknown(Unsigned12())}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NativeRead, WalksUndefinedLengthSequencesAsTheHelperDoes) {
    TempDir dir;
    const std::string path = dir.File("sequence.dcm");
    testing_support::WriteBytes(path, RawImage(true));
    const std::optional<DicomContent> native = ReadNative(path);
    ASSERT_TRUE(native.has_value());
    ExpectSameContent(*native, ReadIsolated(path));
    // The enclosing sequence itself is expected not to show up as an element of its own.
    EXPECT_EQ(native->elements.count(tags::kReferencedSeriesSequence.Key()), 0u);
}

// Found by fuzzing: stored bits ending at a High Bit other than Bits Stored
// - 1. GDCM moves the High Bit; both readers take the file's.
TEST(NativeRead, KeepsFunctionalGroupAndModalityLutValuesAsTheHelperDoes) {
    TempDir dir;
    const std::string path = dir.File("enhanced.dcm");
    testing_support::WriteBytes(path, EnhancedImage());
    const std::optional<DicomContent> native = ReadNative(path);
    ASSERT_TRUE(native.has_value());
    ExpectSameContent(*native, ReadIsolated(path));
    // Two frames are expected because the data set declares two frames.
    ASSERT_EQ(native->frameDisplay.size(), 2u);
    const FrameDisplayTexts& first = native->frameDisplay[0];
    const FrameDisplayTexts& second = native->frameDisplay[1];
    EXPECT_EQ(std::tie(first.slope, first.intercept, first.centre, first.width, first.function),
              std::make_tuple("2", "-10", "40", "80", ""));
    EXPECT_EQ(std::tie(second.centre, second.width, second.function),
              std::make_tuple("50", "90", "SIGMOID"));
    // The second frame gets its slope from the shared group even though its per-frame item has
    // only a window.
    EXPECT_EQ(second.slope, "2");
    EXPECT_EQ(native->modalityLut.firstMapped, 10);
    EXPECT_EQ(native->modalityLut.data, (std::vector<std::uint16_t>{1, 2, 3, 4}));
}

TEST(NativeRead, AHighBitAboveTheStoredBitsIsReadAsTheHelperReadsIt) {
    TempDir dir;
    const std::string path = dir.File("high-bit.dcm");
    // With 8 stored bits ending at High Bit 11, the stored bits are bits 4 to 11.
    testing_support::WriteBytes(path, RawImage(false, 8, 11));
    const std::optional<DicomContent> native = ReadNative(path);
    ASSERT_TRUE(native.has_value());
    ASSERT_EQ(native->error, "");
    // Pixel 3 is 0xF123: shifted right by 4 it is 0xF12, and keeping 8 bits leaves 0x12.
    EXPECT_EQ(native->framePixels[0].get()[3], 0x12u);  // bits 4 to 11 of 0xF123
    ExpectSameContent(*native, ReadIsolated(path));
}

struct DeclinedCase {
    const char* name;
    DicomFixture fixture;
};

void PrintTo(const DeclinedCase& c, std::ostream* os) {
    *os << c.name;
}

class NativeDeclines : public ::testing::TestWithParam<DeclinedCase> {};

// A nullopt means the native reader leaves the file to the helper; nothing is compared.
TEST_P(NativeDeclines, LeavesTheFileToTheHelper) {
    TempDir dir;
    const std::string path = dir.File("image.dcm");
    testing_support::WriteDicom(path, GetParam().fixture);
    EXPECT_FALSE(ReadNative(path).has_value());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NativeDeclines,
                         ::testing::Values(DeclinedCase{
                             "JpegLs", Syntax(Unsigned12(), "1.2.840.10008.1.2.4.80")}),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged copies: whatever both readers read as an image they read the
// same way; the rest the in-process reader refuses or leaves to the helper.
TEST(NativeRead, DamagedFilesAreReadAsTheHelperReadsThemOrLeftToIt) {
    TempDir dir;
    const std::string original = RawImage(true);
    // A fixed seed makes every round, and any failing round, repeat from run to run.
    std::mt19937 random(13);
    int accepted = 0;
    for (int round = 0; round < 1000; ++round) {
        std::string bytes = original;
        // Each round changes 1 to 3 bytes.
        const int flips = 1 + int(random() % 3);
        for (int k = 0; k < flips; ++k) {
            // Offsets start at 132, past the 128-byte preamble and the "DICM" marker, so the
            // damage falls in the meta header or the data set.
            const std::size_t at = 132 + random() % (bytes.size() - 132);
            // One write in four is 0xFF, the rest are random bytes.
            bytes[at] = char(random() % 4 == 0 ? 0xFF : random() & 0xFF);
        }
        // One round in five also truncates the file somewhere after byte 132.
        if (random() % 5 == 0) bytes.resize(132 + random() % (bytes.size() - 132));
        const std::string path = dir.File("damaged.dcm");
        testing_support::WriteBytes(path, bytes);
        const std::optional<DicomContent> native = ReadNative(path);
        // Declined files are not checked further.
        if (!native) continue;
        SCOPED_TRACE("round " + std::to_string(round));
        // The native reader may return content with an error set; then the helper must also report
        // an error.
        if (!native->error.empty()) {
            // A structure that holds but whose pixel data went or fell
            // short: no image, for both.
            EXPECT_TRUE(native->error == "No image in the file" ||
                        native->error == "The pixel data is incomplete (the file may be truncated)")
                << native->error;
            EXPECT_NE(ReadIsolated(path).error, "");
            continue;
        }
        // Where the helper's library also reads an image, both must agree;
        // it refuses some files that hold a readable image (a damaged UID).
        const DicomContent helper = ReadIsolated(path);
        // Rounds the helper refuses are skipped, because the native reader may still read an image
        // there.
        if (!helper.error.empty()) continue;
        ++accepted;
        ExpectSameContent(*native, helper);
    }
    // At least one round must have been compared, so the test cannot pass with nothing checked.
    EXPECT_GT(accepted, 0);
}

}  // namespace
