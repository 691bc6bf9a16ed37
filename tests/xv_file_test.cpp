#include "corvane/export/xv_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "corvane/app/local_export.h"
#include "corvane/catalogue/builder.h"
#include "corvane/catalogue/headless_scan.h"
#include "platform/core/scripted_prompts.h"
#include "tests/support/temp_dir.h"

using namespace corvane;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

std::int32_t Int(const std::string& bytes, std::size_t at) {
    std::int32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

double Real(const std::string& bytes, std::size_t at) {
    double v;
    std::memcpy(&v, bytes.data() + at, 8);
    return v;
}

// A catalogue holding series records made by hand; each series brings its
// patient the way a scan would.
class LocalDatabase : public ::testing::Test {
  protected:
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
        std::vector<std::uint32_t> pixels(std::size_t(size) * size);
        for (int i = 0; i < images; ++i) {
            for (std::size_t k = 0; k < pixels.size(); ++k)
                pixels[k] = first + std::uint32_t(i * 1000 + k);
            s->AddImage(i, "f", pixels.data());
        }
        EXPECT_EQ(corvane::AddSeries(catalogue_, s, [](tags::Tag) { return ""; }), "");
        return catalogue_.Read()->series.Count() - 1;
    }

    TempDir dir_;
    CTarnCatalog catalogue_;
};

// Anonymised subjects each get a folder of their own that no named patient
// can have.
TEST_F(LocalDatabase, PatientsWithoutANameGoToFoldersOfTheirPatientId) {
    AddSeries("", "19700101", 1, 2, 1, "SUBJ-01");
    AddSeries("", "19700101", 1, 2, 1, "SUBJ-02");
    AddSeries("(no name) SUBJ-01", "19700101", 1, 2);
    for (int p = 0; p < 3; ++p)
        ASSERT_TRUE(ExportPatientToLocal(catalogue_, p, dir_.path().string()).empty());
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "(no name) SUBJ-01" / "0000_1.xv"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "(no name) SUBJ-01" / "0001_1.xv"));
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "(no name) SUBJ-02" / "0001_1.xv"));
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "_no name) SUBJ-01" / "0002_1.xv"));
}

TEST_F(LocalDatabase, HeaderFieldsStandAtTheirOffsets) {
    AddSeries("Doe^Jane", "19700101", 3, 512);
    ASSERT_TRUE(ExportPatientToLocal(catalogue_, 0, dir_.path().string()).empty());
    const std::string path = (dir_.path() / "Doe^Jane" / "0000_3.xv").string();
    const std::string bytes = testing_support::ReadBytes(path);
    ASSERT_EQ(bytes.size(), 3153920u);
    EXPECT_EQ(bytes.substr(0, 6), std::string("\x4D\x08\x0F\x4D\x0B\x1D", 6));
    EXPECT_EQ(Int(bytes, 6), 1);
    EXPECT_EQ(Int(bytes, 10), 1);
    EXPECT_EQ(Int(bytes, 14), 512);
    EXPECT_EQ(Int(bytes, 18), 512);
    EXPECT_EQ(Int(bytes, 22), 3);
    EXPECT_EQ(Real(bytes, 26), 0.5);
    EXPECT_EQ(Real(bytes, 34), 0.25);
    EXPECT_EQ(Real(bytes, 42), 3.0);
    EXPECT_EQ(Int(bytes, 50), 32);
    EXPECT_EQ(bytes.substr(54, 9), std::string("Doe^Jane\0", 9));
    EXPECT_EQ(bytes.substr(309, 9), std::string("19700101\0", 9));
    EXPECT_EQ(bytes.substr(437, 4 * 255), std::string(4 * 255, '\0'));
    for (int entry = 0; entry < 16; ++entry) {
        const bool one = entry == 0 || entry == 5 || entry == 11 || entry == 15;
        EXPECT_EQ(Real(bytes, 1457 + 8 * entry), one ? 1.0 : 0.0) << entry;
    }
    EXPECT_EQ(bytes.substr(1585, 8192 - 1585), std::string(8192 - 1585, '\0'));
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
    const std::string path = dir.File("long.xv");
    EXPECT_EQ(WriteXvFile(path, series), "");
    return path;
}

TEST_F(LocalDatabase, LongNamesFillTheirFieldWithoutTerminator) {
    const std::string path = WriteNamed(dir_, std::string(300, 'N'));
    const std::string bytes = testing_support::ReadBytes(path);
    EXPECT_EQ(bytes.substr(54, 255), std::string(255, 'N'));
    EXPECT_EQ(bytes[309], '\0');
}

TEST(XvNames, FileAndFolderNames) {
    EXPECT_EQ(XvFileName(3, 128), "0003_128.xv");
    EXPECT_EQ(XvFileName(12, 1), "0012_1.xv");
    EXPECT_EQ(XvFileName(123, 5), "0123_5.xv");
    EXPECT_EQ(XvFileName(1234, 5), "1234_5.xv");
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
    EXPECT_LE(XvFolderName(std::string(200, 'a') + std::string(60, '\xC3')).size(), 255u);
    EXPECT_EQ(XvFolderName(" ", "12/34"), "(no name) 12_34");
    EXPECT_EQ(XvFolderName("", "../.."), "(no name) .._..");
}

TEST_F(LocalDatabase, OnlyTheSelectedPatientIsWrittenAndReExportReplaces) {
    AddSeries("Doe^Jane", "19700101", 1, 2);
    AddSeries("Doe^Jane", "19800101", 2, 2);
    AddSeries("doe^jane", "19700101", 1, 2);
    for (int i = 3; i < 12; ++i) AddSeries("Other", "", 1, 1);
    AddSeries("Doe^Jane", "19700101", 1, 2);  // record 12
    ASSERT_TRUE(ExportPatientToLocal(catalogue_, 1, dir_.path().string()).empty());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path() / "Doe^Jane")) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"0001_2.xv"});
    ASSERT_TRUE(ExportPatientToLocal(catalogue_, 0, dir_.path().string()).empty());
    EXPECT_TRUE(fs::exists(dir_.path() / "Doe^Jane" / "0000_1.xv"));
    EXPECT_TRUE(fs::exists(dir_.path() / "Doe^Jane" / "0012_1.xv"));
    // Another spelling of the same patient: merged, so written with it.
    EXPECT_TRUE(fs::exists(dir_.path() / "Doe^Jane" / "0002_1.xv"));
    EXPECT_FALSE(fs::exists(dir_.path() / "doe^jane"));
    const auto stamp = fs::file_size(dir_.path() / "Doe^Jane" / "0000_1.xv");
    ASSERT_TRUE(ExportPatientToLocal(catalogue_, 0, dir_.path().string()).empty());
    EXPECT_EQ(fs::file_size(dir_.path() / "Doe^Jane" / "0000_1.xv"), stamp);
}

TEST_F(LocalDatabase, APatientNoLongerThereIsNoSuccess) {
    AddSeries("Doe^Jane", "", 1, 2);
    EXPECT_EQ(ExportPatientToLocal(catalogue_, 1, dir_.path().string()),
              std::vector<std::string>{"The selected patient is no longer in the catalogue"});
}

TEST_F(LocalDatabase, LongNamesAreCutBeforeAWholeCharacter) {
    std::string name;
    for (int i = 0; i < 200; ++i) name += "\xC3\xA9";  // 400 bytes of e-acute
    XvContent read;
    ASSERT_EQ(ReadXvFile(WriteNamed(dir_, name), read), "");
    EXPECT_EQ(read.patientName, name.substr(0, 254));  // 127 whole characters of the 255 bytes
}

TEST_F(LocalDatabase, UnwritableFolderIsReportedPerSeries) {
    AddSeries("Doe^Jane", "", 1, 2);
    testing_support::WriteBytes(dir_.File("blocked"), "a file where the folder should go");
    const auto failures = ExportPatientToLocal(catalogue_, 0, dir_.File("blocked"));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].rfind("series 0: cannot create", 0), 0u) << failures[0];
}

TEST_F(LocalDatabase, ExportThenLoadGivesEverythingBack) {
    AddSeries("Doe^Jane", "19700101", 3, 4, 77);
    ASSERT_TRUE(ExportPatientToLocal(catalogue_, 0, dir_.path().string()).empty());

    CTarnCatalog loaded;
    loaded.SetFiles({(dir_.path() / "Doe^Jane" / "0000_3.xv").string()});
    platform::ScriptedPrompts prompts;
    RunHeadless(loaded, prompts);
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
        EXPECT_EQ(std::memcmp(back.Pixels(i), original.Pixels(i), 16 * 4), 0) << i;
    }
    EXPECT_EQ(loaded.Read()->patients.size(), 1u);
    EXPECT_EQ(back.header.ValueOf({"0x0028", "0x0010"}), "4");
}

}  // namespace
