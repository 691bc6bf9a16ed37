/*
 * Checks how CiDcmLib and TextDecoder turn element values into text. A fixture of mixed VRs covers
 * padding removal, choosing one backslash-separated value by index, binary numbers given in
 * decimal, and empty results for absent or bulk elements. A charset suite checks that text under
 * each Specific Character Set comes back as UTF-8, including a second value after the backslash. A
 * last suite feeds bytes straight to a UTF-8 TextDecoder and expects each ill-formed sequence to
 * turn into replacement characters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "dcmreader/ci_dcm_lib.h"
#include "dcmreader/text_decoder.h"
#include "tests/support/dicom_fixture.h"
#include "tests/support/temp_dir.h"

using testing_support::DicomFixture;
using testing_support::TempDir;

namespace {

// Raw bytes of a native value in host order, used as the value of a binary VR.
std::string Binary(const void* data, std::size_t size) {
    return std::string(static_cast<const char*>(data), size);
}

class ReaderTags : public ::testing::Test {
  protected:
    void SetUp() override {
        // The patient name is padded on both sides to test trimming.
        DicomFixture fixture = DicomFixture::Basic("  Doe^John ");
        const std::uint16_t matrix[4] = {0, 256, 128, 0};
        const std::uint32_t ul = 4000000000u;
        const float fl = 1.5f;
        const double fd = -0.125;
        const std::int16_t ss = -32;
        // An AT value is a group and element pair of 16-bit numbers.
        const std::uint16_t at[2] = {0x0018, 0x1063};
        fixture.With(0x0008, 0x0008, "CS", "ORIGINAL\\PRIMARY\\AXIAL")
            .With(0x0008, 0x0070, "LO", "  Acme Imaging  ")
            .With(0x0018, 0x1310, "US", Binary(matrix, sizeof matrix))
            .With(0x0018, 0x6016, "UL", Binary(&ul, sizeof ul))
            .With(0x0018, 0x605A, "FL", Binary(&fl, sizeof fl))
            .With(0x0018, 0x9087, "FD", Binary(&fd, sizeof fd))
            .With(0x0028, 0x0106, "SS", Binary(&ss, sizeof ss))
            .With(0x0028, 0x0009, "AT", Binary(at, sizeof at))
            .With(0x0020, 0x4000, "LT", "  keeps leading blanks  ");
        path_ = dir_.File("tags.dcm");
        testing_support::WriteDicom(path_, fixture);
        reader_.SetFilename(path_);
        ASSERT_EQ(reader_.Read(), "");
    }

    // Members are destroyed in reverse order, so the reader goes before the temporary directory
    // holding its file.
    TempDir dir_;
    std::string path_;
    CiDcmLib reader_;
};

TEST_F(ReaderTags, TextsComeWithoutPadding) {
    // The patient name loses blanks at both ends.
    EXPECT_EQ(reader_.GetPatientName(), "Doe^John");
    EXPECT_EQ(reader_.GetDob(), "19700101");
    EXPECT_EQ(reader_.GetSex(), "F");
    EXPECT_EQ(reader_.GetTag(tags::kManufacturer), "Acme Imaging");
    // LT keeps its leading blanks and loses only the trailing ones.
    EXPECT_EQ(reader_.GetTag(tags::kImageComments), "  keeps leading blanks");
}

TEST_F(ReaderTags, ValueIndexPicksOneValue) {
    EXPECT_EQ(reader_.GetTag(tags::kImageType), "ORIGINAL");
    EXPECT_EQ(reader_.GetTag(tags::kImageType, 1), "PRIMARY");
    EXPECT_EQ(reader_.GetTag(tags::kImageType, 2), "AXIAL");
    EXPECT_EQ(reader_.GetTag(tags::kImageType, 3), "");
    // Acquisition Matrix holds four values indexed 0 to 3, so index 4 gives an empty string.
    EXPECT_EQ(reader_.GetTag(tags::kAcquisitionMatrix, 1), "256");
    EXPECT_EQ(reader_.GetTag(tags::kAcquisitionMatrix, 4), "");
    EXPECT_EQ(reader_.GetTag(tags::kPixelSpacing, 1), "0.25");
}

TEST_F(ReaderTags, BinaryNumbersInDecimal) {
    EXPECT_EQ(reader_.GetTag(tags::kRows), "4");
    // 4000000000 is above the signed 32-bit range and must print unsigned.
    EXPECT_EQ(reader_.GetTag(tags::kRegionFlags), "4000000000");
    EXPECT_EQ(reader_.GetTag(tags::kTableOfParameterValues), "1.5");
    EXPECT_EQ(reader_.GetTag(tags::kDiffusionBValue), "-0.125");
    EXPECT_EQ(reader_.GetTag(tags::kSmallestImagePixelValue), "-32");
    // AT prints as group << 16 | element, so 0x00181063 gives "1577059".
    EXPECT_EQ(reader_.GetTag(tags::kFrameIncrementPointer), std::to_string(0x00181063));
}

TEST_F(ReaderTags, AbsentElementsAndBlobsAreEmpty) {
    EXPECT_EQ(reader_.GetTag(tags::kInstitutionName), "");
    // An absent private creator gives an empty string.
    EXPECT_EQ(reader_.GetTag({0x0009, 0x0010}, 0), "");
    // Pixel data is a blob and gives no text.
    EXPECT_EQ(reader_.GetTag(tags::kPixelData), "");
}

TEST_F(ReaderTags, FileMetaElementsAreAnswered) {
    // Elements of the file meta header are answered like dataset elements.
    EXPECT_EQ(reader_.GetTag(tags::kTransferSyntaxUID), "1.2.840.10008.1.2.1");
}

// bytes are in the declared charset, and utf8 is what both the name and the first institution
// value must become.
struct CharsetCase {
    const char* name;
    const char* charset;
    std::string bytes;
    std::string utf8;
};

void PrintTo(const CharsetCase& c, std::ostream* os) {
    *os << c.name;
}

class CharsetTest : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(CharsetTest, PatientNameBecomesUtf8) {
    const CharsetCase& c = GetParam();
    TempDir dir;
    DicomFixture fixture = DicomFixture::Basic(c.bytes);
    // Institution Name gets the same bytes plus a second value, so splitting at the backslash is
    // checked after conversion.
    fixture.With(0x0008, 0x0005, "CS", c.charset).With(0x0008, 0x0080, "LO", c.bytes + "\\second");
    const std::string path = dir.File("charset.dcm");
    testing_support::WriteDicom(path, fixture);
    CiDcmLib reader;
    reader.SetFilename(path);
    ASSERT_EQ(reader.Read(), "");
    EXPECT_EQ(reader.GetPatientName(), c.utf8);
    EXPECT_EQ(reader.GetTag(tags::kInstitutionName), c.utf8);
    EXPECT_EQ(reader.GetTag(tags::kInstitutionName, 1), "second");
}

// Charset values that begin with a backslash have an empty first value, and the empty charset is
// the default case.
INSTANTIATE_TEST_SUITE_P(
    Charsets, CharsetTest,
    ::testing::Values(
        CharsetCase{"Default", "", "Doe^Jane", "Doe^Jane"},
        CharsetCase{"Latin1", "ISO_IR 100", "M\xFCller", "M\xC3\xBCller"},
        CharsetCase{"Latin2", "ISO_IR 101",
                    "\xA3\xF3"
                    "d\xBC",
                    "\xC5\x81\xC3\xB3"
                    "d\xC5\xBA"},
        CharsetCase{"Latin3", "ISO_IR 109", "\xA6", "\xC4\xA4"},
        CharsetCase{"Latin4", "ISO_IR 110", "\xA2", "\xC4\xB8"},
        CharsetCase{"Greek", "ISO_IR 126", "\xC4\xE9\xEF\xED\xF5\xF3\xE9\xEF\xF2",
                    "\xCE\x94\xCE\xB9\xCE\xBF\xCE\xBD\xCF\x85\xCF\x83\xCE\xB9\xCE\xBF\xCF\x82"},
        CharsetCase{"Arabic", "ISO_IR 127", "\xE2\xC8\xC7\xE6\xEA",
                    "\xD9\x82\xD8\xA8\xD8\xA7\xD9\x86\xD9\x8A"},
        CharsetCase{"Hebrew", "ISO_IR 138", "\xF9\xF8\xE5\xEF", "\xD7\xA9\xD7\xA8\xD7\x95\xD7\x9F"},
        CharsetCase{"Cyrillic", "ISO_IR 144", "\xBB\xEE\xDA", "\xD0\x9B\xD1\x8E\xD0\xBA"},
        CharsetCase{"Turkish", "ISO_IR 148", "\xC7\xDE", "\xC3\x87\xC5\x9E"},
        CharsetCase{"Thai", "ISO_IR 166", "\xA1", "\xE0\xB8\x81"},
        CharsetCase{"Utf8", "ISO_IR 192", "Wang^XiaoDong=\xE7\x8E\x8B^\xE5\xB0\x8F\xE6\x9D\xB1",
                    "Wang^XiaoDong=\xE7\x8E\x8B^\xE5\xB0\x8F\xE6\x9D\xB1"},
        CharsetCase{"Gb18030", "GB18030", "Wang^XiaoDong=\xCD\xF5^\xD0\xA1\xB6\xAB",
                    "Wang^XiaoDong=\xE7\x8E\x8B^\xE5\xB0\x8F\xE4\xB8\x9C"},
        CharsetCase{"Gbk", "GBK", "\xCD\xF5^\xD0\xA1\xB6\xAB",
                    "\xE7\x8E\x8B^\xE5\xB0\x8F\xE4\xB8\x9C"},
        CharsetCase{"Iso2022Japanese", "\\ISO 2022 IR 87",
                    "Yamada^Tarou=\x1B$B;3ED\x1B(B^\x1B$BB@O:\x1B(B",
                    "Yamada^Tarou=\xE5\xB1\xB1\xE7\x94\xB0^\xE5\xA4\xAA\xE9\x83\x8E"},
        CharsetCase{"Iso2022Katakana", "ISO 2022 IR 13\\ISO 2022 IR 87",
                    "\xD4\xCF\xC0\xDE^\xC0\xDB\xB3",
                    "\xEF\xBE\x94\xEF\xBE\x8F\xEF\xBE\x80\xEF\xBE\x9E^"
                    "\xEF\xBE\x80\xEF\xBE\x9B\xEF\xBD\xB3"},
        CharsetCase{"Iso2022Korean", "\\ISO 2022 IR 149",
                    "Hong^Gildong=\x1B$)C\xC8\xAB^\x1B$)C\xB1\xE6\xB5\xBF",
                    "Hong^Gildong=\xED\x99\x8D^\xEA\xB8\xB8\xEB\x8F\x99"},
        CharsetCase{"Iso2022Latin1", "ISO 2022 IR 100", "M\xFCller", "M\xC3\xBCller"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Bytes that "ISO_IR 192" text may hold, and the UTF-8 they must become:
// every ill-formed sequence one U+FFFD per byte that starts none.
struct Utf8Case {
    // name labels the generated test, bytes are the decoder's input, and expected is the exact
    // UTF-8 output.
    const char* name;
    std::string bytes;
    std::string expected;
};

class StrictUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(StrictUtf8, IllFormedSequencesBecomeReplacementCharacters) {
    // The decoder is built for ISO_IR 192, so its input is treated as UTF-8.
    const dcmreader::TextDecoder decoder("ISO_IR 192");
    EXPECT_EQ(decoder.ToUtf8(GetParam().bytes), GetParam().expected);
}

// The UTF-8 bytes of U+FFFD.
const std::string kReplacement = "\xEF\xBF\xBD";

// The expected strings fix the counts: the two bytes between a and b give two replacements, the
// four bytes above U+10FFFF give four, and the two bytes cut off at the end give two.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrictUtf8,
    ::testing::Values(
        Utf8Case{"WellFormed", "M\xC3\xBCller \xE7\x8E\x8B \xF0\x9F\x98\x80",
                 "M\xC3\xBCller \xE7\x8E\x8B \xF0\x9F\x98\x80"},
        Utf8Case{"OverlongSlash",
                 "a\xC0\xAF"
                 "b",
                 "a" + kReplacement + kReplacement + "b"},
        Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", kReplacement + kReplacement + kReplacement},
        Utf8Case{"Surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
        Utf8Case{"AboveU10FFFF", "\xF4\x90\x80\x80",
                 kReplacement + kReplacement + kReplacement + kReplacement},
        Utf8Case{"LeadF5", "\xF5\x80\x80\x80x",
                 kReplacement + kReplacement + kReplacement + kReplacement + "x"},
        Utf8Case{"CutAtTheEnd", "ab\xE7\x8E", "ab" + kReplacement + kReplacement},
        Utf8Case{"LoneContinuation", "\x80z", kReplacement + "z"}),
    [](const ::testing::TestParamInfo<Utf8Case>& info) { return info.param.name; });

}  // namespace
