/*
 * Tests reading an image file's DICOM header through a dictionary, how elements holding several
 * values are shown, which file a series image's header must come from, and the header cache.
 * Fixtures are written to a temporary folder with DicomFixture and read back with ReadImageHeader.
 * Its result holds either a header table or an error text.
 */
#include "corvane/catalogue/image_header.h"

#include <gtest/gtest.h>

#include "tests/support/dicom_fixture.h"
#include "tests/support/temp_dir.h"

using namespace corvane;
using testing_support::DicomFixture;
using testing_support::TempDir;

namespace {

// ReadImageHeader takes element names from the table passed to it, which is how NameAt can report
// Rows below.
TagTable Dictionary() {
    TagTable dictionary;
    dictionary.AddDictionaryEntry("0x00200013", "Instance Number", "IS");
    dictionary.AddDictionaryEntry("0x00280010", "Rows", "US");
    return dictionary;
}

TEST(ImageHeader, ReadsTheFilesOwnValuesOrSaysWhyNot) {
    TempDir dir;
    DicomFixture f = DicomFixture::Basic("Doe^Jane");
    f.With(0x0020, 0x0013, "IS", "7");
    const std::string path = dir.File("seven.dcm");
    testing_support::WriteDicom(path, f);
    const ImageHeader read = ReadImageHeader(path, Dictionary());
    ASSERT_TRUE(read.header) << read.error;
    // Values are looked up by group and element, given as hexadecimal strings.
    EXPECT_EQ(read.header->ValueOf({"0x0020", "0x0013"}), "7");
    EXPECT_EQ(read.header->NameAt(1), "Rows");

    // A file that does not exist gives no header and a non-empty error text instead.
    const ImageHeader missing = ReadImageHeader(dir.File("gone.dcm"), Dictionary());
    EXPECT_FALSE(missing.header);
    EXPECT_FALSE(missing.error.empty());
}

// A header row shows every value of its element, as DICOM separates them;
// an element of very many values shows the first sixteen.
TEST(ImageHeader, EveryValueOfAMultiValuedElementIsShown) {
    TempDir dir;
    std::string matrix, many;
    // Each value is appended as its two raw bytes, so the element holds binary sixteen-bit numbers
    // rather than text.
    for (const std::uint16_t v : {0, 256, 192, 0})
        matrix.append(reinterpret_cast<const char*>(&v), 2);
    for (std::uint16_t v = 0; v < 100; ++v) many.append(reinterpret_cast<const char*>(&v), 2);
    DicomFixture f = DicomFixture::Basic("Doe^Jane");
    f.With(0x0018, 0x1164, "DS", "0.15\\0.15")
        .With(0x0020, 0x0032, "DS", "-120.5\\-99\\37.25")
        .With(0x0018, 0x1310, "US", matrix)
        .With(0x0028, 0x1201, "US", many);
    const std::string path = dir.File("multi.dcm");
    testing_support::WriteDicom(path, f);
    TagTable dictionary;
    dictionary.AddDictionaryEntry("0x00181164", "Imager Pixel Spacing", "DS");
    dictionary.AddDictionaryEntry("0x00200032", "Image Position (Patient)", "DS");
    dictionary.AddDictionaryEntry("0x00181310", "Acquisition Matrix", "US");
    // The dictionary says OW while the fixture writes US; the expected text shows the values are
    // still shown as sixteen-bit numbers.
    dictionary.AddDictionaryEntry("0x00281201", "Red Palette Color Lookup Table Data", "OW");
    const ImageHeader read = ReadImageHeader(path, dictionary);
    ASSERT_TRUE(read.header) << read.error;
    EXPECT_EQ(read.header->ValueOf({"0x0018", "0x1164"}), "0.15\\0.15");
    EXPECT_EQ(read.header->ValueOf({"0x0020", "0x0032"}), "-120.5\\-99\\37.25");
    EXPECT_EQ(read.header->ValueOf({"0x0018", "0x1310"}), "0\\256\\192\\0");
    // One hundred values are written; the row stops after value 15 with an ellipsis, every part
    // still separated by a backslash.
    EXPECT_EQ(read.header->ValueOf({"0x0028", "0x1201"}),
              "0\\1\\2\\3\\4\\5\\6\\7\\8\\9\\10\\11\\12\\13\\14\\15\\...");
}

TEST(ImageHeader, OnlyOtherDicomFilesAreRead) {
    // Three one-pixel images; images 0 and 2 both come from a.dcm, as two frames of one file.
    CTarnImageInfo s;
    s.rows = s.columns = 1;
    const std::uint32_t pixel = 0;
    s.AddImage(1, "a.dcm", &pixel);
    s.AddImage(2, "b.dcm", &pixel);
    s.AddImage(3, "a.dcm", &pixel);         // another frame of the first file
    EXPECT_EQ(HeaderFileToRead(s, 1), "");  // not from a DICOM file: the snapshot
    // With headerPath set, HeaderFileToRead gives an image's file only when that file differs from
    // headerPath. Images of the header's own file and an index past the end both give an empty
    // string.
    s.headerPath = "a.dcm";
    EXPECT_EQ(HeaderFileToRead(s, 0), "");
    EXPECT_EQ(HeaderFileToRead(s, 1), "b.dcm");
    EXPECT_EQ(HeaderFileToRead(s, 2), "");
    EXPECT_EQ(HeaderFileToRead(s, 3), "");  // past the end
}

TEST(ImageHeader, TheCacheKeepsTheNewestAndFailures) {
    // Capacity two. Find refreshes an entry's age, so storing c evicts b, the least recently used
    // one, although b was stored after a. A failed read, with a null table and an error, is stored
    // just like a success.
    HeaderCache cache(2);
    cache.Store({"a", std::make_shared<const TagTable>(), ""});
    cache.Store({"b", nullptr, "The file cannot be read"});
    ASSERT_NE(cache.Find("a"), nullptr);  // a is now the newest
    cache.Store({"c", std::make_shared<const TagTable>(), ""});
    EXPECT_EQ(cache.Find("b"), nullptr);
    EXPECT_NE(cache.Find("a"), nullptr);
    ASSERT_NE(cache.Find("c"), nullptr);
    // Storing a path that is already cached replaces its entry instead of adding one, so the count
    // stays at two and a survives.
    cache.Store({"c", nullptr, "gone"});  // a read again replaces the old one
    EXPECT_EQ(cache.Find("c")->error, "gone");
    EXPECT_NE(cache.Find("a"), nullptr);
}

}  // namespace
