// Copies of DICOM files for a disc or another person: checked on pydicom's,
// DCMTK's and dicom3tools' reading (tests/support/check_dicom_export.py),
// and against the originals, which stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "corvane/app/scan_command.h"
#include "corvane/share/dicom_export.h"
#include "tests/support/dicom_fixture.h"
#include "tests/support/temp_dir.h"

using namespace corvane;
using testing_support::DicomFixture;
using testing_support::Explicit;
using testing_support::Item;
using testing_support::ReadBytes;
using testing_support::TempDir;

namespace fs = std::filesystem;

namespace {

// An image full of what identifies a patient: every identifying text says
// SECRET, also in a sequence's item, a private element and an overlay.
DicomFixture Identified(const std::string& patient, const std::string& study,
                        const std::string& series, int instance, std::uint16_t start) {
    DicomFixture f = DicomFixture::Basic("SECRET^" + patient);
    f.With(0x0020, 0x000D, "UI", study)
        .With(0x0020, 0x000E, "UI", series)
        .With(0x0020, 0x0052, "UI", study + ".9")
        .With(0x0020, 0x0013, "IS", std::to_string(instance))
        .With(0x0010, 0x0020, "LO", "SECRET-ID-" + patient)
        .With(0x0008, 0x0020, "DA", "20240102")
        .With(0x0008, 0x0050, "SH", "SECRETACC")
        .With(0x0008, 0x0080, "LO", "SECRET Hospital")
        .With(0x0008, 0x0090, "PN", "SECRET^Referrer")
        .With(0x0008, 0x1030, "LO", "SECRET study")
        .With(0x0008, 0x103E, "LO", "SECRET series")
        .With(0x0008, 0x1070, "PN", "SECRET^Operator")
        .With(0x0010, 0x1000, "LO", "SECRET-OTHER")
        .With(0x0010, 0x1040, "LO", "SECRET Street 1")
        .With(0x0010, 0x2154, "SH", "SECRET-PHONE")
        .With(0x0010, 0x21B0, "LT", "SECRET history")
        .With(0x0010, 0x4000, "LT", "SECRET comment")
        .With(0x0018, 0x1000, "LO", "SECRET-SERIAL")
        .With(0x0018, 0x1030, "LO", "SECRET protocol")
        .With(0x0020, 0x4000, "LT", "SECRET image comment")
        .With(0x0032, 0x1032, "PN", "SECRET^Requester")
        .With(0x0040, 0x0260, "SQ", Item(Explicit(0x0008, 0x0090, "PN", "SECRET^Inner")))
        .With(0x0009, 0x0010, "LO", "SECRET CREATOR")
        .With(0x0009, 0x1001, "LO", "SECRET private")
        .With(0x6000, 0x4000, "LT", "SECRET overlay");
    f.Samples16(testing_support::Ramp16(std::size_t(f.rows * f.columns), start));
    return f;
}

// Two patients: one with two series (the second RLE compressed) of one
// study, one with an ultrasound image of another study.
void WriteSources(const fs::path& folder) {
    const std::string study1 = "1.2.826.0.1.3680043.10.1011.8.1";
    const std::string study2 = "1.2.826.0.1.3680043.10.1011.8.2";
    for (int i = 1; i <= 3; ++i)
        WriteDicom((folder / ("a" + std::to_string(i) + ".dcm")).string(),
                   Identified("Alice", study1, study1 + ".1", i, std::uint16_t(100 * i)));
    DicomFixture rle = Identified("Alice", study1, study1 + ".2", 1, 1000);
    rle.transferSyntax = "1.2.840.10008.1.2.5";
    rle.With(0x0020, 0x0011, "IS", "2");
    WriteDicom((folder / "b1.dcm").string(), rle);
    DicomFixture us = Identified("Bob", study2, study2 + ".1", 1, 2000);
    us.With(0x0008, 0x0060, "CS", "US");
    WriteDicom((folder / "c1.dcm").string(), us);
}

std::string Checked(const fs::path& sources, const fs::path& exported, const char* mode) {
    const std::string command = "/usr/bin/python3 " CORVANE_TEST_SUPPORT_DIR
                                "/check_dicom_export.py " +
                                sources.string() + " " + exported.string() + " " + mode + " 2>&1";
    std::unique_ptr<FILE, decltype(&pclose)> run(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    while (run && std::fgets(buffer, sizeof buffer, run.get())) out += buffer;
    return out;
}

std::string Sources(const fs::path& folder) {
    std::string all;
    for (const char* name : {"a1.dcm", "a2.dcm", "a3.dcm", "b1.dcm", "c1.dcm"})
        all += ReadBytes((folder / name).string());
    return all;
}

struct ScanRun {
    int status;
    std::string out;
};

ScanRun Scan(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    const int status = RunScanCommand(arguments, out, err);
    return {status, out.str() + err.str()};
}

// The catalogue lines a scan prints, without the patient's.
std::string SeriesLines(const std::string& text) {
    std::istringstream lines(text);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("series\t", 0) == 0) kept += line + '\n';
    return kept;
}

int Count(const std::string& text, char c) {
    return int(std::count(text.begin(), text.end(), c));
}

TEST(DicomExport, CopiesKeepTheirUidsAndPixelsAndTheDiscReadsAsTheFilesDid) {
    TempDir dir;
    fs::create_directory(dir.path() / "in");
    WriteSources(dir.path() / "in");
    const std::string before = Sources(dir.path() / "in");

    const ScanRun exported =
        Scan({"--scan", (dir.path() / "in").string(), "--export-dicom", dir.File("out")});
    EXPECT_EQ(exported.status, 0) << exported.out;
    EXPECT_NE(exported.out.find("exported\t" + dir.File("out") + "\t5\n"), std::string::npos)
        << exported.out;
    EXPECT_EQ(Checked(dir.path() / "in", dir.path() / "out", "copy"), "ok\n");
    EXPECT_EQ(Sources(dir.path() / "in"), before);

    const ScanRun disc = Scan({"--scan", "--tree", dir.File("out")});
    EXPECT_EQ(disc.status, 0) << disc.out;
    EXPECT_EQ(SeriesLines(disc.out), SeriesLines(exported.out));
    EXPECT_NE(disc.out.find("patient\tSECRET^Alice"), std::string::npos) << disc.out;
}

TEST(DicomExport, AnonymizedCopiesHoldNoneOfTheProfilesAttributesAndStayTogether) {
    TempDir dir;
    fs::create_directory(dir.path() / "in");
    WriteSources(dir.path() / "in");
    const std::string before = Sources(dir.path() / "in");

    const ScanRun exported = Scan(
        {"--scan", (dir.path() / "in").string(), "--export-dicom", dir.File("out"), "--anonymize"});
    EXPECT_EQ(exported.status, 0) << exported.out;
    EXPECT_NE(exported.out.find("note\t" + dir.File("in/c1.dcm") +
                                "\tMay show identifying text burned into its pixels"),
              std::string::npos)
        << exported.out;
    EXPECT_EQ(exported.out.find("note\t" + dir.File("in/a1.dcm")), std::string::npos)
        << exported.out;
    EXPECT_EQ(Checked(dir.path() / "in", dir.path() / "out", "anonymized"), "ok\n");
    EXPECT_EQ(Sources(dir.path() / "in"), before);

    // The series stay two patients' three series, under their pseudonyms.
    const ScanRun disc = Scan({"--scan", "--tree", dir.File("out")});
    EXPECT_EQ(disc.status, 0) << disc.out;
    EXPECT_NE(disc.out.find("patient\tAnonymous^1\t\t\n"), std::string::npos) << disc.out;
    EXPECT_NE(disc.out.find("patient\tAnonymous^2\t\t\n"), std::string::npos) << disc.out;
    EXPECT_EQ(Count(SeriesLines(disc.out), '\n'), 3) << disc.out;
    EXPECT_EQ(disc.out.find("SECRET"), std::string::npos) << disc.out;
}

TEST(DicomExport, RefusesAFolderItCannotMakeADiscInAndWritesNothing) {
    struct Case {
        const char* what;
        void (*prepare)(const fs::path& folder);
        const char* error;
    };
    const Case cases[] = {
        {"a DICOMDIR there",
         [](const fs::path& f) {
             fs::create_directory(f);
             testing_support::WriteBytes((f / "DICOMDIR").string(), "old");
         },
         "already holds a DICOMDIR"},
        {"a DICOM folder there", [](const fs::path& f) { fs::create_directories(f / "DICOM"); },
         "already holds a DICOM"},
        {"a file in its place",
         [](const fs::path& f) { testing_support::WriteBytes(f.string(), "file"); },
         "Cannot create"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::create_directory(dir.path() / "in");
        WriteSources(dir.path() / "in");
        const fs::path out = dir.path() / "out";
        c.prepare(out);
        const DicomExportOutcome outcome =
            ExportDicom({{dir.File("in/a1.dcm")}, out.string(), false});
        EXPECT_NE(outcome.error.find(c.error), std::string::npos)
            << c.what << ": " << outcome.error;
        EXPECT_EQ(outcome.written, 0) << c.what;
        EXPECT_FALSE(fs::exists(out / "DICOM" / "PAT00001")) << c.what;
    }
}

TEST(DicomExport, LeavesOutWhatItCannotReadAndListsTheRest) {
    TempDir dir;
    fs::create_directory(dir.path() / "in");
    WriteSources(dir.path() / "in");
    testing_support::WriteBytes(dir.File("in/junk.dcm"), std::string(300, 'j'));
    const DicomExportOutcome outcome = ExportDicom({{dir.File("in/a1.dcm"), dir.File("in/junk.dcm"),
                                                     dir.File("in/a2.dcm"), dir.File("in/a1.dcm")},
                                                    dir.File("out"),
                                                    true});
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.written, 2);
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].file, dir.File("in/junk.dcm"));
    const ScanRun disc = Scan({"--scan", "--tree", dir.File("out")});
    EXPECT_EQ(disc.status, 0) << disc.out;
    EXPECT_NE(disc.out.find("\t2\t3x4\n"), std::string::npos) << disc.out;
}

TEST(DicomExport, AnonymizeAloneIsNoCommand) {
    TempDir dir;
    EXPECT_EQ(Scan({"--scan", dir.path().string(), "--anonymize"}).status, 2);
}

}  // namespace
