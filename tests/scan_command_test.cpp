#include "app/scan_command.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/catalogue_files.h"
#include "support/dicom_fixture.h"
#include "support/temp_dir.h"

using namespace corvane;
using testing_support::DicomFixture;
using testing_support::FileSpec;
using testing_support::TempDir;
using testing_support::Write;

namespace {

TEST(ScanCommand, PrintsTheCatalogueAndSurvivesBadFiles) {
    TempDir dir;
    Write(dir, {"a.dcm", 2, .seriesNumber = "7", .protocol = "Chest"});
    Write(dir, {"b.dcm", 1, .seriesNumber = "7", .protocol = "Chest"});
    testing_support::WriteBytes(dir.File("junk.bin"), std::string(500, 'j'));
    const std::string good = testing_support::ReadBytes(dir.File("a.dcm"));
    testing_support::WriteBytes(dir.File("cut.dcm"), good.substr(0, good.size() / 2));
    std::filesystem::create_directory(dir.path() / "sub");
    Write(dir, {"sub/ignored.dcm", 3});

    std::ostringstream out, err;
    EXPECT_EQ(RunScanCommand({"--scan", dir.path().string(), "--header", "0"}, out, err), 0);
    const std::string text = out.str();
    EXPECT_NE(text.find("patient\tDoe^Jane\tF\t19700101\n"), std::string::npos) << text;
    EXPECT_NE(text.find("series\t0\t7\tChest\t2\t2x2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("error\t" + dir.File("junk.bin") + "\tNot a DICOM file\n"),
              std::string::npos);
    EXPECT_NE(text.find("error\t" + dir.File("cut.dcm") + "\t"), std::string::npos);
    EXPECT_NE(text.find("header\t0\t0x0028,0x0010\t2\tRows\n"), std::string::npos);
    EXPECT_EQ(text.find("series\t1"), std::string::npos);
}

TEST(ScanCommand, BadUsageAnswersTwo) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--scan"},
                                                 {"--scan", "x", "--group-by", "colour"},
                                                 {"--scan", "x", "--header"},
                                                 {"--scan", "x", "--header", "one"},
                                                 {"--scan", "x", "--bogus"}}) {
        std::ostringstream out, err;
        EXPECT_EQ(RunScanCommand(args, out, err), 2);
        EXPECT_NE(err.str().find("usage: Corvane --scan"), std::string::npos);
    }
}

}  // namespace
