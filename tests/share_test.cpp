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
    // Each call in the chain names an element by group, element and value representation, and
    // returns the fixture so the calls can be strung together. All of the file's UIDs come from
    // the study and series arguments, and one more UID is made as study + ".9".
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
    // Each source passes its own start value: 100, 200 and 300 for a1 to a3, 1000 for b1 and 2000
    // for c1. So no two source images are given the same starting sample.
    f.Samples16(testing_support::Ramp16(std::size_t(f.rows * f.columns), start));
    return f;
}

// Two patients: one with two series (the second RLE compressed) of one
// study, one with an ultrasound image of another study.
void WriteSources(const fs::path& folder) {
    // The series UIDs are these study UIDs with .1 or .2 appended. So Alice's two series share
    // study1, and Bob's single series lies under study2.
    const std::string study1 = "1.2.826.0.1.3680043.10.1011.8.1";
    const std::string study2 = "1.2.826.0.1.3680043.10.1011.8.2";
    // a1 to a3 are instances 1 to 3 of one series.
    for (int i = 1; i <= 3; ++i)
        WriteDicom((folder / ("a" + std::to_string(i) + ".dcm")).string(),
                   Identified("Alice", study1, study1 + ".1", i, std::uint16_t(100 * i)));
    DicomFixture rle = Identified("Alice", study1, study1 + ".2", 1, 1000);
    // Only b1 gets this transfer syntax, the one the opening comment calls RLE. Its series number
    // 2 keeps it apart from series 1 of the same study.
    rle.transferSyntax = "1.2.840.10008.1.2.5";
    rle.With(0x0020, 0x0011, "IS", "2");
    WriteDicom((folder / "b1.dcm").string(), rle);
    DicomFixture us = Identified("Bob", study2, study2 + ".1", 1, 2000);
    // c1 is the only file marked with US. The anonymize test expects a burned-in-text note for
    // this file alone.
    us.With(0x0008, 0x0060, "CS", "US");
    WriteDicom((folder / "c1.dcm").string(), us);
}

std::string Output(const std::string& command) {
    // Runs the command through the shell with stderr folded into stdout. If popen fails, the
    // pointer stays null, pclose is never called and the loop does not run, so the answer is an
    // empty string.
    std::unique_ptr<FILE, decltype(&pclose)> run(popen((command + " 2>&1").c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    while (run && std::fgets(buffer, sizeof buffer, run.get())) out += buffer;
    return out;
}

std::string Checked(const fs::path& sources, const fs::path& exported, const char* mode) {
    // The macro is a string literal that the compiler joins to its neighbours. The tests expect
    // the script to print exactly ok and a newline, in copy or anonymized mode.
    return Output("/usr/bin/python3 " CORVANE_TEST_SUPPORT_DIR "/check_dicom_export.py " +
                  sources.string() + " " + exported.string() + " " + mode);
}

std::string Sources(const fs::path& folder) {
    std::string all;
    // Reads the five sources' bytes in a fixed order. Comparing the result before and after an
    // export shows whether any original changed.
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
    // Runs the command in process. All of stdout comes first and stderr after it, not interleaved.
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
    // Used with a newline to count the lines SeriesLines kept.
    return int(std::count(text.begin(), text.end(), c));
}

TEST(DicomExport, CopiesKeepTheirUidsAndPixelsAndTheDiscReadsAsTheFilesDid) {
    TempDir dir;
    fs::create_directory(dir.path() / "in");
    WriteSources(dir.path() / "in");
    const std::string before = Sources(dir.path() / "in");

    // The report must name the output folder with a count of 5, one for each source.
    const ScanRun exported =
        Scan({"--scan", (dir.path() / "in").string(), "--export-dicom", dir.File("out")});
    EXPECT_EQ(exported.status, 0) << exported.out;
    EXPECT_NE(exported.out.find("exported\t" + dir.File("out") + "\t5\n"), std::string::npos)
        << exported.out;
    EXPECT_EQ(Checked(dir.path() / "in", dir.path() / "out", "copy"), "ok\n");
    EXPECT_EQ(Sources(dir.path() / "in"), before);

    // Scanning the written folder must give the same series lines as scanning the sources. Since
    // nothing was anonymized, the patient name still carries SECRET.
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
    // Only c1, the file marked US, gets the burned-in-text note; a1 must get none.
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
    // Each pseudonym's line ends in two empty fields. The SECRET check covers the whole scan
    // output, not only the patient lines.
    EXPECT_NE(disc.out.find("patient\tAnonymous^1\t\t\n"), std::string::npos) << disc.out;
    EXPECT_NE(disc.out.find("patient\tAnonymous^2\t\t\n"), std::string::npos) << disc.out;
    EXPECT_EQ(Count(SeriesLines(disc.out), '\n'), 3) << disc.out;
    EXPECT_EQ(disc.out.find("SECRET"), std::string::npos) << disc.out;
}

TEST(DicomExport, RefusesAFolderItCannotMakeADiscInAndWritesNothing) {
    // prepare is a plain function pointer, which the captureless lambdas below convert to.
    struct Case {
        const char* what;
        void (*prepare)(const fs::path& folder);
        const char* error;
    };
    // The output is occupied in three ways: a DICOMDIR file, a DICOM folder, or a plain file where
    // the folder should go. Each case expects its own error text.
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
        // Each case gets a fresh folder, so one case's leftovers never meet the next.
        TempDir dir;
        fs::create_directory(dir.path() / "in");
        WriteSources(dir.path() / "in");
        const fs::path out = dir.path() / "out";
        c.prepare(out);
        // A single source is enough here. The refusal must come before anything is written, so
        // written stays 0 and no first patient folder appears.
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
    // 300 bytes of the letter j stand for a file that does not read as DICOM.
    testing_support::WriteBytes(dir.File("in/junk.dcm"), std::string(300, 'j'));
    // a1 is listed twice. The expected result is two writes, a1 once and a2, with junk as the only
    // failure, and the failure does not set the overall error.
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
    // The disc scan must hold an entry ending in 2 and 3x4, matching the two copies written.
    EXPECT_NE(disc.out.find("\t2\t3x4\n"), std::string::npos) << disc.out;
}

TEST(DicomExport, AnonymizeAloneIsNoCommand) {
    TempDir dir;
    // --anonymize without --export-dicom gives status 2. This is the same status as --save-state
    // without a measurement, and differs from the 1 of a failed save.
    EXPECT_EQ(Scan({"--scan", dir.path().string(), "--anonymize"}).status, 2);
}

// Measurements kept as a presentation state: pydicom reads each outline in
// DICOM's pixel coordinates (the top left pixel's corner at 0,0) on the
// image it was made on, with its value beside it; DCMTK's checker and
// dicom3tools' validator find nothing wrong.
TEST(PresentationState, MeasurementsAreKeptAsOtherViewersReadThem) {
    TempDir dir;
    const std::string study = "1.2.826.0.1.3680043.10.1011.9";
    for (int i = 1; i <= 2; ++i) {
        // Two 20 by 20 images of one series, each with its own instance UID. Image i is filled
        // with 100 * i, so the statistics below read 100 on the first image and 200 on the second.
        DicomFixture f = DicomFixture::Basic("State^Stan");
        f.rows = f.columns = 20;
        f.With(0x0020, 0x000D, "UI", study)
            .With(0x0020, 0x000E, "UI", study + ".1")
            .With(0x0008, 0x0018, "UI", study + ".1." + std::to_string(i))
            .With(0x0020, 0x0013, "IS", std::to_string(i));
        f.Samples16(std::vector<std::uint16_t>(400, std::uint16_t(100 * i)));
        WriteDicom(dir.File(std::to_string(i) + ".dcm"), f);
    }
    const std::string state = dir.File("state.dcm");
    const ScanRun made =
        Scan({"--scan", dir.path().string(), "--measure", "distance:1,1,11,1",
              "ellipse:10,10,4,2@2", "rect:2,2,5,6", "--window", "100/50", "--save-state", state});
    EXPECT_EQ(made.status, 0) << made.out;
    EXPECT_NE(made.out.find("state\t" + state + "\t2\tMEASUREMENTS\n"), std::string::npos)
        << made.out;

    const std::string one = study + ".1.1", two = study + ".1.2";
    // Pixel centres add 0.5 to each index, so the distance from 1,1 to 11,1 becomes 1.5 1.5 11.5
    // 1.5. The ellipse centred on 10,10 with radii 4 and 2 gets axis ends at 6.5 and 14.5 across,
    // and 8.5 and 12.5 down. The rectangle follows pixel edges instead: 2,2 to 5,6 inclusive gives
    // corners 2 2 and 6 7, a 4 by 5 block of 20 px, closed by repeating its first point. The areas
    // work out to 0.125 mm² per pixel: 20 px is 2.5 and 25 px is 3.125.
    EXPECT_EQ(
        Output("/usr/bin/python3 " CORVANE_TEST_SUPPORT_DIR "/read_presentation_state.py " + state),
        "class 1.2.840.10008.5.1.4.1.1.11.1\n"
        "label MEASUREMENTS\n"
        "image " +
            one + "\nimage " + two +
            "\n"
            "window 100 50\n"
            "layer MEASUREMENTS\n"
            "graphic " +
            one +
            " 0 MEASUREMENTS POLYLINE PIXEL 1.5 1.5 11.5 1.5 | 2.5 mm\n"
            "graphic " +
            two +
            " 0 MEASUREMENTS ELLIPSE PIXEL 6.5 10.5 14.5 10.5 10.5 8.5 10.5 "
            "12.5 | Mean 200 SD 0 HU / Min 200 Max 200 / Area 3.125 mm² (25 px)\n"
            "graphic " +
            one +
            " 0 MEASUREMENTS POLYLINE PIXEL 2 2 6 2 6 7 2 7 2 2 | Mean 100 "
            "SD 0 HU / Min 100 Max 100 / Area 2.5 mm² (20 px)\n");
    // A scan names the states it finds, ours and DCMTK's own, with the
    // images each applies to and its label.
    Output("dcmpsmk " + dir.File("2.dcm") + " " + dir.File("dcmtk.dcm"));
    // dcmpsmk has just made a state for image 2 alone. The listing must give it one image and the
    // label UNNAMED, and neither state file may be reported as skipped.
    const ScanRun listed = Scan({"--scan", dir.path().string()});
    EXPECT_NE(listed.out.find("state\t" + state + "\t2\tMEASUREMENTS\n"), std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("state\t" + dir.File("dcmtk.dcm") + "\t1\tUNNAMED\n"),
              std::string::npos)
        << listed.out;
    EXPECT_EQ(listed.out.find("skipped"), std::string::npos) << listed.out;

    const std::string checked = Output("dcmpschk " + state);
    // DCMTK's checker must report a pass, and dicom3tools' validator must print no line containing
    // Error.
    EXPECT_NE(checked.find("Test passed"), std::string::npos) << checked;
    const std::string verified = Output("dciodvfy " + state);
    EXPECT_EQ(verified.find("Error"), std::string::npos) << verified;
}

TEST(PresentationState, AStateNeedsMeasurementsOnImagesThatAreThere) {
    TempDir dir;
    WriteDicom(dir.File("1.dcm"), DicomFixture::Basic());
    // With no measurement given, --save-state alone gives status 2.
    EXPECT_EQ(Scan({"--scan", dir.path().string(), "--save-state", dir.File("s.dcm")}).status, 2);
    // The measurement names image 5 while only one image exists. The run fails with status 1,
    // reports there is nothing to keep, and writes no file.
    const ScanRun missing = Scan({"--scan", dir.path().string(), "--measure", "distance:0,0,1,1@5",
                                  "--save-state", dir.File("s.dcm")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("error\t" + dir.File("s.dcm") + "\tThere is no measurement to keep"),
              std::string::npos)
        << missing.out;
    EXPECT_FALSE(fs::exists(dir.File("s.dcm")));
}

}  // namespace
