/*
 * Checks the local database export from both ends. ExportPatientToLocal writes each series of one
 * catalogue patient as a fixed-layout .xv file with a .xvs sidecar, in a folder named by
 * XvFolderName. RunHeadless over those files then rebuilds the series. The LocalDatabase fixture
 * builds series records by hand, while the DICOM tests scan fixture files first, so the exported
 * values come from a real read. Header offsets are checked byte by byte through Int and Real, and
 * the sidecar reader is given foreign, oversized and non-regular files to show it refuses them.
 */
#include "corvane/export/xv_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "corvane/app/local_export.h"
#include "corvane/catalogue/builder.h"
#include "corvane/catalogue/header_rows.h"
#include "corvane/catalogue/headless_scan.h"
#include "corvane/catalogue/series_display.h"
#include "corvane/export/xv_sidecar.h"
#include "corvane/reformat/volume.h"
#include "platform/core/scripted_prompts.h"
#include "tests/support/dicom_fixture.h"
#include "tests/support/temp_dir.h"

using namespace corvane;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// Reads a 4-byte integer at a byte offset by copying, so the offset need not be aligned; the bytes
// are taken in host byte order.
std::int32_t Int(const std::string& bytes, std::size_t at) {
    std::int32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Reads an 8-byte double at a byte offset the same way as Int: by copying, in host byte order.
double Real(const std::string& bytes, std::size_t at) {
    double v;
    std::memcpy(&v, bytes.data() + at, 8);
    return v;
}

// A catalogue holding series records made by hand; each series brings its
// patient the way a scan would.
class LocalDatabase : public ::testing::Test {
  protected:
    // Adds one series of images frames, each size by size pixels, with spacing 0.5, 0.25 and 3.0.
    // Pixel k of image i is first + i*1000 + k, so tests can tell images and pixels apart in the
    // written file. Answers the new record's index in the catalogue.
    int AddSeries(const std::string& name, const std::string& dob, int images, int size,
                  std::uint32_t first = 1, const std::string& id = {}) {
        auto s = std::make_shared<CTarnImageInfo>();
        s->rows = s->columns = size;
        s->patientName = name;
        s->patientDob = dob;
        s->patientId = id;
        s->spacing[0] = 0.5;
        s->spacing[1] = 0.25;
        s->spacing[2] = 3.0;
        // One buffer is reused for every image; each pass of the inner loop overwrites all of it.
        std::vector<std::uint32_t> pixels(std::size_t(size) * size);
        for (int i = 0; i < images; ++i) {
            for (std::size_t k = 0; k < pixels.size(); ++k)
                pixels[k] = first + std::uint32_t(i * 1000 + k);
            s->AddImage(i, "f", pixels.data());
        }
        // Qualified with corvane:: so the catalogue-level AddSeries is called and not this fixture
        // method. The tag lookup answers empty for every tag, and an empty result means the series
        // was accepted.
        EXPECT_EQ(corvane::AddSeries(catalogue_, s, [](tags::Tag) { return ""; }), "");
        // The new record is the last one, so its index is the count less one.
        return catalogue_.Read()->series.Count() - 1;
    }

    TempDir dir_;
    CTarnCatalog catalogue_;
};

// Anonymised subjects each get a folder of their own that no named patient
// can have.
TEST_F(LocalDatabase, PatientsWithoutANameGoToFoldersOfTheirPatientId) {
    // Three series make three patients: two anonymous subjects told apart only by patient ID, and
    // a named patient whose name imitates the first subject's folder name.
    AddSeries("", "19700101", 1, 2, 1, "SUBJ-01");
    AddSeries("", "19700101", 1, 2, 1, "SUBJ-02");
    AddSeries("(no name) SUBJ-01", "19700101", 1, 2);
    for (int p = 0; p < 3; ++p)
        ASSERT_TRUE(ExportPatientToLocal(catalogue_, p, dir_.path().string()).empty());
    // A file name is the series index in four digits, then its image count, so 0000_1 is series 0
    // with one image.
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "(no name) SUBJ-01" / "0000_1.xv"));
    // Subject 02's series must not land in subject 01's folder.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "(no name) SUBJ-01" / "0001_1.xv"));
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "(no name) SUBJ-02" / "0001_1.xv"));
    // A real name that starts with an opening parenthesis has it replaced by an underscore, so it
    // cannot collide with a folder made for an unnamed patient.
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "_no name) SUBJ-01" / "0002_1.xv"));
}

TEST_F(LocalDatabase, HeaderFieldsStandAtTheirOffsets) {
    AddSeries("Doe^Jane", "19700101", 3, 512);
    ASSERT_TRUE(ExportPatientToLocal(catalogue_, 0, dir_.path().string()).empty());
    const std::string path = (dir_.path() / "Doe^Jane" / "0000_3.xv").string();
    const std::string bytes = testing_support::ReadBytes(path);
    // The size is the 8192-byte header plus 3 images of 512 by 512 four-byte pixels: 8192 + 3 *
    // 1048576 = 3153920.
    ASSERT_EQ(bytes.size(), 3153920u);
    // The first six bytes must match exactly; the loader test shows that a changed first byte is
    // refused as not a local database file.
    EXPECT_EQ(bytes.substr(0, 6), std::string("\x4D\x08\x0F\x4D\x0B\x1D", 6));
    EXPECT_EQ(Int(bytes, 6), 1);
    EXPECT_EQ(Int(bytes, 10), 1);
    // Offsets 14 and 18 hold the two image sizes and 22 the image count; this series is square, so
    // the two sizes cannot be told apart here.
    EXPECT_EQ(Int(bytes, 14), 512);
    EXPECT_EQ(Int(bytes, 18), 512);
    EXPECT_EQ(Int(bytes, 22), 3);
    // Three doubles of spacing follow at 26, 34 and 42, taken unchanged from the series record.
    EXPECT_EQ(Real(bytes, 26), 0.5);
    EXPECT_EQ(Real(bytes, 34), 0.25);
    EXPECT_EQ(Real(bytes, 42), 3.0);
    // Offset 50 holds 32, matching the four-byte pixels; the loader refuses a file that holds 16
    // here.
    EXPECT_EQ(Int(bytes, 50), 32);
    // The name field runs 255 bytes, from 54 to 309, where the birth date field starts; each
    // shorter value ends in a zero byte.
    EXPECT_EQ(bytes.substr(54, 9), std::string("Doe^Jane\0", 9));
    EXPECT_EQ(bytes.substr(309, 9), std::string("19700101\0", 9));
    // From 437 the header keeps 255 four-byte slots, all zero for this export.
    EXPECT_EQ(bytes.substr(437, 4 * 255), std::string(4 * 255, '\0'));
    // The 16 doubles from 1457 are 1.0 at entries 0, 5, 11 and 15 and zero elsewhere; the streamed
    // entry names any that fails.
    for (int entry = 0; entry < 16; ++entry) {
        const bool one = entry == 0 || entry == 5 || entry == 11 || entry == 15;
        EXPECT_EQ(Real(bytes, 1457 + 8 * entry), one ? 1.0 : 0.0) << entry;
    }
    // Everything from 1585 to the end of the header at 8192 is zero.
    EXPECT_EQ(bytes.substr(1585, 8192 - 1585), std::string(8192 - 1585, '\0'));
    // Pixel data starts at 8192. Image 1 starts one image later, at 8192 + 512*512*4, and its
    // first pixel is 1 + 1*1000 + 0 = 1001 from the fixture's fill.
    EXPECT_EQ(Int(bytes, 8192), 1);                     // image 0, pixel 0
    EXPECT_EQ(Int(bytes, 8192 + 512 * 512 * 4), 1001);  // image 1, pixel 0
}

// Writes a one-pixel series for the patient name; answers the file's path.
std::string WriteNamed(const TempDir& dir, const std::string& name) {
    XvSeries series;
    series.columns = series.rows = 1;
    series.patientName = name;
    static const std::uint32_t pixel = 7;
    series.images = {&pixel};
    // Every call writes the same long.xv in the given folder, so each call replaces the previous
    // file.
    const std::string path = dir.File("long.xv");
    EXPECT_EQ(WriteXvFile(path, series), "");
    return path;
}

TEST_F(LocalDatabase, LongNamesFillTheirFieldWithoutTerminator) {
    // A 300-byte name overflows the 255-byte name field.
    const std::string path = WriteNamed(dir_, std::string(300, 'N'));
    const std::string bytes = testing_support::ReadBytes(path);
    // The field is filled to its last byte with no terminating zero. Byte 309, the first of the
    // birth date field, stays zero because this series has no birth date.
    EXPECT_EQ(bytes.substr(54, 255), std::string(255, 'N'));
    EXPECT_EQ(bytes[309], '\0');
}

TEST(XvNames, FileAndFolderNames) {
    // The series index is padded to four digits, then comes the image count unpadded; a four-digit
    // index gets no padding.
    EXPECT_EQ(XvFileName(3, 128), "0003_128.xv");
    EXPECT_EQ(XvFileName(12, 1), "0012_1.xv");
    EXPECT_EQ(XvFileName(123, 5), "0123_5.xv");
    EXPECT_EQ(XvFileName(1234, 5), "1234_5.xv");
    // Each pair is a patient name and its expected folder. Outer spaces are trimmed; slashes,
    // backslashes and control bytes such as newline and DEL become underscores; a name of only
    // dots becomes underscores; an empty name becomes (no name); a leading parenthesis becomes an
    // underscore; multi-byte UTF-8 is kept.
    const std::pair<std::string, std::string> folders[] = {{" Doe^Jane ", "Doe^Jane"},
                                                           {"../../etc", ".._.._etc"},
                                                           {"..", "__"},
                                                           {".", "_"},
                                                           {"", "(no name)"},
                                                           {"(no name) 12", "_no name) 12"},
                                                           {"a/b\\c", "a_b_c"},
                                                           {std::string("x\ny\x7F", 4), "x_y_"},
                                                           {"M\xC3\xBCller", "M\xC3\xBCller"}};
    for (const auto& [name, folder] : folders) EXPECT_EQ(XvFolderName(name), folder) << name;
    // A 260-byte name, 200 ASCII bytes then 60 lone lead bytes, is cut to at most 255 bytes.
    EXPECT_LE(XvFolderName(std::string(200, 'a') + std::string(60, '\xC3')).size(), 255u);
    // With a blank name, the patient ID is appended after (no name) and cleaned the same way, so
    // its slash becomes an underscore.
    EXPECT_EQ(XvFolderName(" ", "12/34"), "(no name) 12_34");
    EXPECT_EQ(XvFolderName("", "../.."), "(no name) .._..");
}

TEST_F(LocalDatabase, OnlyTheSelectedPatientIsWrittenAndReExportReplaces) {
    // Records 0 and 12 share name and birth date; record 1 differs only in birth date and record 2
    // only in letter case. Records 3 to 11 push the index up so that record 12 shows the
    // four-digit numbering.
    AddSeries("Doe^Jane", "19700101", 1, 2);
    AddSeries("Doe^Jane", "19800101", 2, 2);
    AddSeries("doe^jane", "19700101", 1, 2);
    for (int i = 3; i < 12; ++i) AddSeries("Other", "", 1, 1);
    AddSeries("Doe^Jane", "19700101", 1, 2);  // record 12
    // Exporting patient 1, the one born 1980, writes only its one two-image series and that
    // series' sidecar, though its folder name is the same as patient 0's.
    ASSERT_TRUE(ExportPatientToLocal(catalogue_, 1, dir_.path().string()).empty());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path() / "Doe^Jane")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // The .xvs file beside each .xv is its sidecar.
    EXPECT_EQ(names, (std::vector<std::string>{"0001_2.xv", "0001_2.xvs"}));
    ASSERT_TRUE(ExportPatientToLocal(catalogue_, 0, dir_.path().string()).empty());
    EXPECT_TRUE(fs::exists(dir_.path() / "Doe^Jane" / "0000_1.xv"));
    EXPECT_TRUE(fs::exists(dir_.path() / "Doe^Jane" / "0012_1.xv"));
    // Another spelling of the same patient: merged, so written with it.
    EXPECT_TRUE(fs::exists(dir_.path() / "Doe^Jane" / "0002_1.xv"));
    // No folder is made for the lowercase spelling.
    EXPECT_FALSE(fs::exists(dir_.path() / "doe^jane"));
    // The file size is compared, not a time: an export that replaces the file leaves the same
    // size, while one that appended to it would not.
    const auto stamp = fs::file_size(dir_.path() / "Doe^Jane" / "0000_1.xv");
    ASSERT_TRUE(ExportPatientToLocal(catalogue_, 0, dir_.path().string()).empty());
    EXPECT_EQ(fs::file_size(dir_.path() / "Doe^Jane" / "0000_1.xv"), stamp);
}

TEST_F(LocalDatabase, APatientNoLongerThereIsNoSuccess) {
    AddSeries("Doe^Jane", "", 1, 2);
    // Only one series exists, so only patient 0 exists; asking for patient 1 answers this single
    // message.
    EXPECT_EQ(ExportPatientToLocal(catalogue_, 1, dir_.path().string()),
              std::vector<std::string>{"The selected patient is no longer in the catalogue"});
}

TEST_F(LocalDatabase, LongNamesAreCutBeforeAWholeCharacter) {
    std::string name;
    // Each e-acute is two bytes, so 200 of them make 400 bytes, too long for the 255-byte field.
    for (int i = 0; i < 200; ++i) name += "\xC3\xA9";  // 400 bytes of e-acute
    XvContent read;
    ASSERT_EQ(ReadXvFile(WriteNamed(dir_, name), read), "");
    // 255 is odd, so keeping 255 bytes would split the 128th character; the writer stops at 254
    // bytes, which is 127 whole characters.
    EXPECT_EQ(read.patientName, name.substr(0, 254));  // 127 whole characters of the 255 bytes
}

TEST_F(LocalDatabase, UnwritableFolderIsReportedPerSeries) {
    AddSeries("Doe^Jane", "", 1, 2);
    // A regular file stands where the output folder would be, so the folder cannot be created.
    testing_support::WriteBytes(dir_.File("blocked"), "a file where the folder should go");
    const auto failures = ExportPatientToLocal(catalogue_, 0, dir_.File("blocked"));
    ASSERT_EQ(failures.size(), 1u);
    // rfind from position 0 tests that the message starts with this prefix, which names the series
    // index.
    EXPECT_EQ(failures[0].rfind("series 0: cannot create", 0), 0u) << failures[0];
}

TEST_F(LocalDatabase, ExportThenLoadGivesEverythingBack) {
    // Three 4 by 4 images whose pixels start at 77, so that no default values could pass the
    // comparison.
    AddSeries("Doe^Jane", "19700101", 3, 4, 77);
    ASSERT_TRUE(ExportPatientToLocal(catalogue_, 0, dir_.path().string()).empty());

    CTarnCatalog loaded;
    // Loading goes through the same headless scan as any other file; here only the .xv is given.
    loaded.SetFiles({(dir_.path() / "Doe^Jane" / "0000_3.xv").string()});
    platform::ScriptedPrompts prompts;
    RunHeadless(loaded, prompts);
    // The streamed message is read only when the assertion fails, and then the list is not empty.
    ASSERT_TRUE(prompts.Messages().empty()) << prompts.Messages()[0];
    ASSERT_EQ(loaded.Read()->series.Count(), 1);
    const CTarnImageInfo& original = *catalogue_.ShareSeries(0).Read();
    const CTarnImageInfo& back = *loaded.ShareSeries(0).Read();
    EXPECT_EQ(back.rows, 4);
    EXPECT_EQ(back.columns, 4);
    EXPECT_EQ(back.count, 3);
    EXPECT_EQ(back.patientName, "Doe^Jane");
    EXPECT_EQ(back.patientDob, "19700101");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(back.spacing[i], original.spacing[i]);
    for (int i = 0; i < 3; ++i) {
        // Each image is 16 four-byte pixels, compared as raw bytes.
        EXPECT_EQ(std::memcmp(back.Pixels(i), original.Pixels(i), 16 * 4), 0) << i;
    }
    EXPECT_EQ(loaded.Read()->patients.size(), 1u);
    // The loaded header answers 4 for tag 0028,0010, the DICOM rows attribute.
    EXPECT_EQ(back.header.ValueOf({"0x0028", "0x0010"}), "4");
}

// A CT read from DICOM, kept in the local database and opened again, looks
// and reads as it did: its values, window, photometric, patient and header.
TEST_F(LocalDatabase, ASeriesReadBackLooksAndReadsAsItDid) {
    testing_support::DicomFixture f = testing_support::DicomFixture::Basic("Doe^Jane");
    f.rows = 2;
    f.columns = 2;
    f.isSigned = true;
    // Signed samples with rescale slope 2, intercept -1024, a 40/400 window and MONOCHROME1 make
    // the check cover values beyond the pixel and spacing fields seen in the header test.
    f.Samples16({std::uint16_t(-1000), 0, 40, 1000});
    f.photometric = "MONOCHROME1";
    // The protocol holds a tab, the same character that separates sidecar fields in the sidecar
    // test below, and must still come back whole.
    f.With(0x0008, 0x0060, "CS", "CT")
        .With(0x0010, 0x0040, "CS", "F")
        .With(0x0010, 0x0020, "LO", "PAT-7")
        .With(0x0020, 0x0011, "IS", "4")
        .With(0x0018, 0x1030, "LO", "Chest\tlow dose")
        .With(0x0028, 0x1052, "DS", "-1024")
        .With(0x0028, 0x1053, "DS", "2")
        .With(0x0028, 0x1050, "DS", "40")
        .With(0x0028, 0x1051, "DS", "400");
    testing_support::WriteDicom(dir_.File("ct.dcm"), f);
    CTarnCatalog scanned;
    scanned.SetFiles({dir_.File("ct.dcm")});
    platform::ScriptedPrompts prompts;
    RunHeadless(scanned, prompts);
    ASSERT_EQ(scanned.Read()->series.Count(), 1);
    ASSERT_TRUE(ExportPatientToLocal(scanned, 0, dir_.path().string()).empty());
    const std::string xv = (dir_.path() / "Doe^Jane" / "0000_1.xv").string();
    // Export writes the sidecar at the path XvSidecarPath derives from the .xv path.
    EXPECT_TRUE(fs::exists(XvSidecarPath(xv)));

    CTarnCatalog loaded;
    loaded.SetFiles({xv, XvSidecarPath(xv)});  // the sidecar itself is passed over
    RunHeadless(loaded, prompts);
    ASSERT_TRUE(prompts.Messages().empty()) << prompts.Messages()[0];
    ASSERT_EQ(loaded.Read()->series.Count(), 1);
    const CTarnImageInfo& original = *scanned.ShareSeries(0).Read();
    const CTarnImageInfo& back = *loaded.ShareSeries(0).Read();
    EXPECT_EQ(back.seriesNumber, "4");
    EXPECT_EQ(back.protocolName, "Chest\tlow dose");
    EXPECT_EQ(back.patientId, "PAT-7");
    EXPECT_TRUE(back.monochrome1);
    EXPECT_EQ(back.valueUnits, "HU");
    // Sex is kept on the patient record, not on the series.
    EXPECT_EQ(loaded.Read()->patients.at(0).sex, "F");
    EXPECT_EQ(back.Display(0).modality, original.Display(0).modality);
    EXPECT_EQ(back.Display(0).window, original.Display(0).window);
    EXPECT_EQ(StartingWindow(back), StartingWindow(original));
    WindowedRenderer renderer;
    // Each series is rendered with its own starting window and the grey output compared, so window
    // and photometric together must give the same picture.
    EXPECT_EQ(renderer.Render(back, 0, StartingWindow(back)).grey,
              renderer.Render(original, 0, StartingWindow(original)).grey);
    EXPECT_EQ(ScaledImage(back, 0).grey, ScaledImage(original, 0).grey);
    const auto rows = [](const CTarnImageInfo& s) {
        std::vector<std::string> listed;
        for (const HeaderListRow& row : HeaderListRows(s.header))
            listed.push_back(row.tag + "=" + row.value);
        return listed;
    };
    // Header rows are compared as tag=value strings, and there must be more than 20 of them, so a
    // near-empty header would not pass.
    EXPECT_EQ(rows(back), rows(original));
    EXPECT_GT(rows(back).size(), 20u);
}

// A stack of CT slices kept in the local database comes back with its
// millimetres, its places (so it reformats) and its names, an empty
// protocol included; a sidecar that is there but unreadable is said.
TEST_F(LocalDatabase, CalibrationPlacesAndNamesComeBack) {
    std::vector<std::string> files;
    for (int k = 0; k < 3; ++k) {
        // Three 4 by 4 slices, 3 mm apart in z, with row and column directions along x and y,
        // spacing 0.3125 by 0.5, a sequence name and a frame-of-reference UID.
        testing_support::DicomFixture f = testing_support::DicomFixture::Basic("Doe^Jane");
        f.rows = f.columns = 4;
        f.Samples16(testing_support::Ramp16(16, std::uint16_t(100 * k)));
        // Removes any protocol element (0018,1030) so the series has no protocol at all.
        f.elements.erase(
            std::remove_if(f.elements.begin(), f.elements.end(),
                           [](const auto& e) { return e.group == 0x0018 && e.element == 0x1030; }),
            f.elements.end());  // no protocol
        f.With(0x0008, 0x0060, "CS", "CT")
            .With(0x0020, 0x0013, "IS", std::to_string(k + 1))
            .With(0x0020, 0x0032, "DS", "-2\\-2\\" + std::to_string(3 * k) + " ")
            .With(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0 ")
            .With(0x0028, 0x0030, "DS", "0.3125\\0.5 ")
            .With(0x0018, 0x0024, "SH", "fl3d")
            .With(0x0020, 0x0052, "UI", "1.2.3.52");
        files.push_back(dir_.File("ct" + std::to_string(k) + ".dcm"));
        testing_support::WriteDicom(files.back(), f);
    }
    CTarnCatalog scanned;
    scanned.SetFiles(files);
    platform::ScriptedPrompts prompts;
    RunHeadless(scanned, prompts);
    ASSERT_EQ(scanned.Read()->series.Count(), 1);
    ASSERT_TRUE(ExportPatientToLocal(scanned, 0, dir_.path().string()).empty());
    // 0000_3 is series 0 with its three slices.
    const std::string xv = (dir_.path() / "Doe^Jane" / "0000_3.xv").string();

    CTarnCatalog loaded;
    // Only the .xv is given; the names coming back show its sidecar was found from its path.
    loaded.SetFiles({xv});
    RunHeadless(loaded, prompts);
    ASSERT_EQ(loaded.Read()->series.Count(), 1);
    const CTarnImageInfo& original = *scanned.ShareSeries(0).Read();
    const CTarnImageInfo& back = *loaded.ShareSeries(0).Read();
    EXPECT_EQ(back.calibration, original.calibration);
    EXPECT_EQ(back.calibration.basis, CalibrationBasis::PixelSpacing);
    // An empty protocol comes back empty.
    EXPECT_EQ(back.protocolName, "");
    EXPECT_EQ(back.sequenceName, "fl3d");
    EXPECT_EQ(back.seriesUid, original.seriesUid);
    EXPECT_EQ(original.frameOfReferenceUid, "1.2.3.52");
    EXPECT_EQ(back.frameOfReferenceUid, "1.2.3.52");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back.Place(i).position, original.Place(i).position) << i;
        EXPECT_EQ(back.Place(i).orientation, original.Place(i).orientation) << i;
        EXPECT_EQ(back.Place(i).instanceNumber, original.Place(i).instanceNumber) << i;
    }
    const VolumeOutcome volume = BuildVolume(back);
    ASSERT_TRUE(volume.volume) << volume.refusal;
    // BuildVolume uses the restored per-image places; 3.0 matches the step between the z positions
    // 0, 3 and 6.
    EXPECT_DOUBLE_EQ(volume.volume->sliceSpacing, 3.0);
    // A cleanly read sidecar leaves the file's outcome message empty.
    EXPECT_TRUE(loaded.Read()->outcomes.at(0).message.empty());

    // Replaces the sidecar with text that lacks the heading line, so it cannot be read.
    testing_support::WriteBytes(XvSidecarPath(xv), "damaged");
    CTarnCatalog damaged;
    damaged.SetFiles({xv});
    RunHeadless(damaged, prompts);
    ASSERT_EQ(damaged.Read()->series.Count(), 1);
    const FileOutcome& outcome = damaged.Read()->outcomes.at(0);
    // The series still loads from the .xv alone, and the outcome says what was lost.
    EXPECT_EQ(outcome.kind, FileOutcome::Kind::Stored);
    EXPECT_EQ(outcome.message, "Its sidecar is unreadable: names and calibration lost");
}

TEST(XvSidecarFile, HostileOrForeignSidecarsChangeNothing) {
    TempDir dir;
    // Each case is written over the same a.xvs and read back. Without the heading line Corvane
    // series sidecar 1 the file is refused; with it, lines with bad numbers or unknown keys are
    // skipped one by one.
    const std::pair<const char*, std::string> cases[] = {
        {"not ours", "some other text\nsex\tF\n"},
        {"bad numbers", "Corvane series sidecar 1\nimage\tnan\t0\nimage\t0\t1\nsigned\t-5\t1\n"},
        {"unknown keys", "Corvane series sidecar 1\nfuture\tthing\nsex\tM\n"},
    };
    for (const auto& [name, text] : cases) {
        testing_support::WriteBytes(dir.File("a.xvs"), text);
        const std::optional<XvSidecar> read = ReadXvSidecar(dir.File("a.xvs"));
        if (std::string(name) == "not ours") {
            EXPECT_FALSE(read);
            continue;
        }
        ASSERT_TRUE(read) << name;
        // No numeric line in the bad-numbers case is taken, which leaves no image entries and a
        // sample shift of 0; the unknown-keys case has neither to begin with.
        EXPECT_TRUE(read->images.empty()) << name;
        EXPECT_EQ(read->sampleShift, 0) << name;
    }
    // a.xvs still holds the last case, so the sex line that follows the unknown key was kept.
    EXPECT_EQ(ReadXvSidecar(dir.File("a.xvs"))->sex, "M");
    // Far larger than any series needs: not read at all.
    testing_support::WriteBytes(
        dir.File("big.xvs"), "Corvane series sidecar 1\n" + std::string(kXvSidecarMaxBytes, 'x'));
    EXPECT_FALSE(ReadXvSidecar(dir.File("big.xvs")));
    // A link to an endless device, a FIFO nobody writes, a link to a good
    // sidecar: none is read (a scan would grow or hang on the first two).
    testing_support::WriteBytes(dir.File("good.xv.xvs"), "Corvane series sidecar 1\nsex\tF\n");
    std::filesystem::create_symlink("/dev/zero", dir.File("zero.xv.xvs"));
    // mkfifo answers 0 on success; opening this FIFO for reading would block, since nothing writes
    // to it.
    ASSERT_EQ(::mkfifo(dir.File("pipe.xv.xvs").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir.File("good.xv.xvs"), dir.File("link.xv.xvs"));
    EXPECT_EQ(ReadXvSidecar(dir.File("good.xv.xvs"))->sex, "F");
    // Even a link to the good sidecar is refused, so only regular files that are not links are
    // read.
    for (const char* name : {"zero.xv.xvs", "pipe.xv.xvs", "link.xv.xvs"})
        EXPECT_FALSE(ReadXvSidecar(dir.File(name))) << name;
}

}  // namespace
