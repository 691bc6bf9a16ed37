#include "corvane/app/scan_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "corvane/app/scan_output.h"
#include "corvane/export/xv_file.h"
#include "corvane/export/xv_sidecar.h"
#include "tests/support/catalogue_files.h"
#include "tests/support/dicom_fixture.h"
#include "tests/support/standin_helper.h"
#include "tests/support/temp_dir.h"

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
    EXPECT_EQ(RunScanCommand({"--scan", dir.path().string(), "--header", "0"}, out, err), 1);
    const std::string text = out.str();
    EXPECT_NE(text.find("patient\tDoe^Jane\tF\t19700101\n"), std::string::npos) << text;
    EXPECT_NE(text.find("series\t0\t7\tChest\t2\t2x2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("error\t" + dir.File("junk.bin") + "\tNot a DICOM file\n"),
              std::string::npos);
    EXPECT_NE(text.find("error\t" + dir.File("cut.dcm") + "\t"), std::string::npos);
    EXPECT_NE(text.find("header\t0\t0x0028,0x0010\t2\tRows\n"), std::string::npos);
    EXPECT_EQ(text.find("series\t1"), std::string::npos);
}

// A retrieve that did not bring a series whole hands its UID over; the
// series line says so.
TEST(ScanCommand, ASeriesKnownToBeShortIsMarkedIncomplete) {
    TempDir dir;
    for (const char* uid : {"1.2.3.1", "1.2.3.2"}) {
        DicomFixture f = DicomFixture::Basic("Doe^Jane");
        f.With(0x0020, 0x000E, "UI", uid).With(0x0020, 0x0011, "IS", std::string(uid).substr(6));
        testing_support::WriteDicom(dir.File(std::string(uid) + ".dcm"), f);
    }
    std::ostringstream out, err;
    EXPECT_EQ(RunScanCommand({"--scan", dir.path().string()}, out, err, {"1.2.3.2"}), 0);
    const std::string text = out.str();
    EXPECT_NE(text.find("series\t0\t1\tHead\t1\t3x4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("series\t1\t2\tHead\t1\t3x4\tincomplete\n"), std::string::npos) << text;
}

TEST(ScanCommand, FilesPassedOverAreNoFailureAndAnonymisedFilesAreRead) {
    TempDir dir;
    Write(dir, {"a.dcm", 1});
    Write(dir, {"nameless.dcm", 2, .patient = "", .patientId = "SUBJ-7"});
    // The programs' version file, as in a scanned program folder.
    testing_support::WriteBytes(
        dir.File("TVerSvr.dll"),
        std::string("\x4D\x08\x0F\x4D\x0B\x1D\x01\0\0\0\x01\0\0\0\x06\0\0\0", 18));
    std::ostringstream out, err;
    EXPECT_EQ(RunScanCommand({"--scan", dir.path().string()}, out, err), 0) << out.str();
    const std::string text = out.str();
    EXPECT_NE(text.find("patient\t\tF\t19700101\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("error"), std::string::npos) << text;
    EXPECT_EQ(text.find("TVerSvr.dll"), std::string::npos) << text;
    EXPECT_NE(text.find("series\t0\t1\tHead\t1\t2x2\n"), std::string::npos) << text;
}

// Nothing is lost to the limits without a word: a series past 1024 images
// goes on as its next part, images past 256 series are noted.
TEST(ScanCommand, LimitsContinueTheSeriesAndNoteWhatDidNotFit) {
    TempDir dir;
    // The large file first, then a folder of 255 series.
    const std::string big =
        Write(dir, {"big.dcm", 1, .seriesNumber = "4", .rows = 1, .columns = 1, .frames = 1030});
    std::filesystem::create_directory(dir.path() / "many");
    for (int i = 0; i < 255; ++i) {
        Write(dir, {"many/s" + std::to_string(i) + ".dcm", 1,
                    .seriesNumber = "x" + std::to_string(i), .rows = 1, .columns = 1});
    }
    std::ostringstream out, err;
    EXPECT_EQ(RunScanCommand({"--scan", big, dir.File("many"), "--group-by", "series"}, out, err),
              0);
    const std::string text = out.str();
    EXPECT_NE(text.find("\t4\tHead\t1024\t1x1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t4 (2)\tHead\t6\t1x1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("note\t1 image was not loaded: the catalogue holds 256 series, the most "
                        "it can\n"),
              std::string::npos)
        << text;
}

std::string Scan(const std::vector<std::string>& arguments, int status = 0);

const char* const kDiscSource =
    "/usr/lib/python3/dist-packages/pydicom/data/test_files/dicomdirtests";

// pydicom's dicomdirtests laid out as a patient's disc, with a viewer
// program and its pages beside the images.
std::filesystem::path MakeDisc(const TempDir& dir) {
    namespace fs = std::filesystem;
    const fs::path disc = dir.path() / "disc";
    fs::create_directories(disc / "VIEWER");
    for (const char* folder : {"77654033", "98892001", "98892003"})
        fs::copy(fs::path(kDiscSource) / folder, disc / folder, fs::copy_options::recursive);
    fs::copy_file(fs::path(kDiscSource) / "DICOMDIR", disc / "DICOMDIR");
    testing_support::WriteBytes((disc / "AUTORUN.INF").string(),
                                "[autorun]\nopen=VIEWER\\RUN.EXE\n");
    testing_support::WriteBytes((disc / "VIEWER" / "RUN.EXE").string(),
                                "MZ" + std::string(500, '\x90'));
    testing_support::WriteBytes((disc / "INDEX.HTM").string(),
                                "<html><body>Your images</body></html>");
    return disc;
}

int CountLines(const std::string& text, const std::string& start) {
    int count = 0;
    for (std::size_t at = 0; (at = text.find("\n" + start, at)) != std::string::npos; ++at) ++count;
    return count + (text.rfind(start, 0) == 0 ? 1 : 0);
}

// A disc's root: the DICOMDIR names its images, wherever they are; a file
// it names that is not there is a note and a failure.
TEST(ScanCommand, ADiscIsReadThroughItsDicomdir) {
    TempDir dir;
    const std::filesystem::path disc = MakeDisc(dir);
    std::filesystem::remove(disc / "77654033/CR1/6154");
    for (const bool tree : {true, false}) {  // a folder with a DICOMDIR is a disc either way
        std::vector<std::string> arguments = {"--scan", disc.string()};
        if (tree) arguments.insert(arguments.begin() + 1, "--tree");
        const std::string text = Scan(arguments, 1);
        EXPECT_EQ(CountLines(text, "patient\t"), 2) << text;
        EXPECT_EQ(CountLines(text, "series\t"), 12) << text;
        EXPECT_NE(text.find("note\t77654033/CR1/6154\tNamed in the DICOMDIR but not on the disc\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("error"), std::string::npos) << text;
        EXPECT_EQ(text.find("RUN.EXE"), std::string::npos) << text;  // the index does not name it
    }
}

// A file the DICOMDIR names but the disc lacks leaves its series short: the
// series says so, as a series a cut-off scan left short does.
TEST(ScanCommand, ASeriesADiscLeftShortIsMarkedIncomplete) {
    TempDir dir;
    const std::filesystem::path disc = MakeDisc(dir);
    std::filesystem::remove(disc / "77654033/CT2/17136");
    const std::string text = Scan({"--scan", "--tree", disc.string()}, 1);
    EXPECT_EQ(CountLines(text, "series\t"), 13) << text;
    std::istringstream lines(text);
    int incomplete = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("series\t", 0) != 0 || line.find("\tincomplete") == std::string::npos)
            continue;
        ++incomplete;
        EXPECT_NE(line.find("\t3\t"), std::string::npos) << "not the CT of 3 images: " << line;
    }
    EXPECT_EQ(incomplete, 1) << text;
}

// Without an index the tree is read whole: the viewer's own files are
// passed over, each named, and are no failure.
TEST(ScanCommand, AFolderTreeIsReadWithItsSubFolders) {
    TempDir dir;
    const std::filesystem::path disc = MakeDisc(dir);
    std::filesystem::remove(disc / "DICOMDIR");
    // A plain scan reads the folder's own files (two viewer files) and says
    // where the images may be.
    EXPECT_NE(Scan({"--scan", disc.string()}, 1)
                  .find("note\t" + disc.string() + "\tNo image in the folder itself"),
              std::string::npos);
    const std::string text = Scan({"--scan", "--tree", disc.string()});
    EXPECT_EQ(CountLines(text, "series\t"), 13) << text;
    EXPECT_EQ(CountLines(text, "skipped\t"), 3) << text;
    EXPECT_NE(
        text.find("skipped\t" + (disc / "VIEWER" / "RUN.EXE").string() + "\tNot a DICOM file\n"),
        std::string::npos)
        << text;
}

// DCMTK's dcmmkdir indexes two visits of one patient whose series carry the
// same numbers: four series, never two.
TEST(ScanCommand, TwoVisitsOnOneDiscStayApart) {
    namespace fs = std::filesystem;
    TempDir dir;
    const fs::path disc = dir.path() / "DISC";
    for (int study = 1; study <= 2; ++study) {
        for (int series = 1; series <= 2; ++series) {
            const fs::path folder =
                disc / ("ST" + std::to_string(study)) / ("SE" + std::to_string(series));
            fs::create_directories(folder);
            for (int image = 1; image <= 2; ++image) {
                DicomFixture f = DicomFixture::Basic("Doe^Jane");
                f.With(0x0010, 0x0020, "LO", "P1")
                    .With(0x0008, 0x0020, "DA", "2026010" + std::to_string(study))
                    .With(0x0020, 0x000D, "UI",
                          "1.2.826.0.1.3680043.10.1011.9." + std::to_string(study))
                    .With(0x0020, 0x000E, "UI",
                          "1.2.826.0.1.3680043.10.1011.9." + std::to_string(study) + "." +
                              std::to_string(series))
                    .With(0x0020, 0x0011, "IS", std::to_string(series))
                    .With(0x0020, 0x0013, "IS", std::to_string(image));
                testing_support::WriteDicom((folder / ("IM" + std::to_string(image))).string(), f);
            }
        }
    }
    const std::string command =
        "cd " + disc.string() + " && dcmmkdir -q +r +I -Pgp ST1 ST2 >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(fs::exists(disc / "DICOMDIR"));
    const std::string text = Scan({"--scan", "--tree", disc.string()});
    EXPECT_EQ(CountLines(text, "patient\t"), 1) << text;
    EXPECT_EQ(CountLines(text, "series\t"), 4) << text;
    EXPECT_EQ(CountLines(text, "series\t0\t1\t"), 1) << text;
}

// Files named as local database sidecars are passed over unopened, whatever
// they are: damaged, empty, a FIFO nobody writes, a link to /dev/zero.
TEST(ScanCommand, SidecarsArePassedOverUnopened) {
    TempDir dir;
    Write(dir, {"a.dcm", 1});
    testing_support::WriteBytes(dir.File("damaged.xv.xvs"), "not a sidecar\n");
    testing_support::WriteBytes(dir.File("empty.xv.xvs"), "");
    ASSERT_EQ(::mkfifo(dir.File("pipe.xv.xvs").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir.File("zero.xv.xvs"));
    const std::string text = Scan({"--scan", dir.path().string()});
    EXPECT_EQ(CountLines(text, "series\t"), 1) << text;
    EXPECT_EQ(text.find("error"), std::string::npos) << text;
}

// An empty file is no DICOM file: a disc or tree passes it over, a plain
// scan names it.
TEST(ScanCommand, EmptyFilesArePassedOverInATree) {
    TempDir dir;
    Write(dir, {"a.dcm", 1});
    testing_support::WriteBytes(dir.File("empty"), "");
    const std::string tree = Scan({"--scan", "--tree", dir.path().string()});
    EXPECT_NE(tree.find("skipped\t" + dir.File("empty") + "\tNot a DICOM file\n"),
              std::string::npos)
        << tree;
    const std::string plain = Scan({"--scan", dir.path().string()}, 1);
    EXPECT_NE(plain.find("error\t" + dir.File("empty") + "\tThe file is empty\n"),
              std::string::npos)
        << plain;
    // With nothing but that, the tree holds no image: said, and no success.
    std::filesystem::remove(dir.File("a.dcm"));
    const std::string none = Scan({"--scan", "--tree", dir.path().string()}, 1);
    EXPECT_NE(none.find("\tNo image was found on the disc or in the folder tree\n"),
              std::string::npos)
        << none;
}

// Every path named is read, in order, whatever its kind.
TEST(ScanCommand, EveryPathIsReadFoldersAndFilesAlike) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder");
    Write(dir, {"folder/a.dcm", 1, "Doe^Jane", "19700101", "1", "Head"});
    Write(dir, {"b.dcm", 1, "Roe^Rick", "19600101", "2", "Knee"});
    std::filesystem::create_directory(dir.path() / "other");
    Write(dir, {"other/c.dcm", 1, "Poe^Ann", "19500101", "3", "Hand"});
    const std::string folder = dir.File("folder"), file = dir.File("b.dcm"),
                      other = dir.File("other");
    for (const std::vector<std::string>& paths : {std::vector<std::string>{folder, file, other},
                                                  {file, folder, other},
                                                  {other, folder, file}}) {
        std::vector<std::string> arguments{"--scan"};
        arguments.insert(arguments.end(), paths.begin(), paths.end());
        const std::string text = Scan(arguments);
        EXPECT_EQ(CountLines(text, "patient\t"), 3) << text;
        EXPECT_EQ(CountLines(text, "series\t"), 3) << text;
    }
}

TEST(ScanCommand, BadUsageAnswersTwo) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--scan"},
                                                 {"--scan", "x", "--group-by", "colour"},
                                                 {"--scan", "x", "--header"},
                                                 {"--scan", "x", "--header", "one"},
                                                 {"--scan", "x", "--bogus"},
                                                 {"--scan", "x", "--window", "file"},
                                                 {"--scan", "x", "--bmp", "d", "--window", "40"}}) {
        std::ostringstream out, err;
        EXPECT_EQ(RunScanCommand(args, out, err), 2);
        EXPECT_NE(err.str().find("usage: Corvane --scan"), std::string::npos);
    }
}

std::string Scan(const std::vector<std::string>& arguments, int status) {
    std::ostringstream out, err;
    EXPECT_EQ(RunScanCommand(arguments, out, err), status) << err.str() << out.str();
    return out.str();
}

TEST(ScanOutput, ControlCharactersAreEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"Doe^Jane", "Doe^Jane"},
        {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {"back\\slash", "back\\\\slash"},
        {std::string("nul\0bel\x07"
                     "del\x7F",
                     12),
         "nul\\x00bel\\x07del\\x7F"},
        {"Müller", "Müller"},
        {"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x99\x82", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x99\x82"},
        // Bytes that are not UTF-8: Latin-1 text, a cut sequence, an
        // overlong slash, a surrogate.
        {"M\xFCller", "M\\xFCller"},
        {"ab\xC3", "ab\\xC3"},
        {"\xC0\xAF", "\\xC0\\xAF"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
        // C1 control characters, as a Latin-1 name decoded to UTF-8 holds them.
        {"a\xC2\x85"
         "b\xC2\x9F",
         "a\\x85b\\x9F"},
        {"\xC2\xA0", "\xC2\xA0"},  // no-break space is text
    };
    for (const auto& [field, escaped] : cases) EXPECT_EQ(EscapeField(field), escaped);
}

// A value cannot forge a line of its own, nor shift the fields of its line.
TEST(ScanCommand, ValuesCannotForgeLines) {
    TempDir dir;
    DicomFixture f = DicomFixture::Basic("Evil\nerror\t/etc/passwd\tOwned");
    testing_support::WriteDicom(dir.File("evil\tname.dcm"), f);
    const std::string text = Scan({"--scan", dir.File("evil\tname.dcm")});
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;  // patient, series
    EXPECT_EQ(text.rfind("patient\tEvil\\nerror\\t/etc/passwd\\tOwned\t", 0), 0u) << text;
    EXPECT_EQ(text.find("\nerror"), std::string::npos) << text;
}

TEST(ScanCommand, BmpWritesEveryImageOfEverySeries) {
    TempDir dir;
    Write(dir, {"a.dcm", 1, .rows = 2, .columns = 3, .firstSample = 100});
    Write(dir, {"b.dcm", 2, .rows = 2, .columns = 3, .firstSample = 200});
    Write(dir, {"c.dcm", 1, .seriesNumber = "2", .rows = 4, .columns = 4});
    const auto bmp = dir.path() / "pictures";
    const std::string text = Scan(
        {"--scan", dir.File("a.dcm"), dir.File("b.dcm"), dir.File("c.dcm"), "--bmp", bmp.string()});
    EXPECT_EQ(text.find("error"), std::string::npos) << text;
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(bmp))
        written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"0_0.bmp", "0_1.bmp", "1_0.bmp"}));
    // Each picture has its image's size, and the image's maximum is white.
    const struct {
        const char* name;
        QSize size;
    } pictures[] = {{"0_0.bmp", {3, 2}}, {"0_1.bmp", {3, 2}}, {"1_0.bmp", {4, 4}}};
    for (const auto& picture : pictures) {
        const QImage image(QString::fromStdString((bmp / picture.name).string()));
        ASSERT_FALSE(image.isNull()) << picture.name;
        EXPECT_EQ(image.size(), picture.size) << picture.name;
        const int last = picture.size.width() - 1, bottom = picture.size.height() - 1;
        EXPECT_EQ(qGray(image.pixel(last, bottom)), 255) << picture.name;
    }
}

TEST(ScanCommand, BmpWritesWhatTheChosenWindowShows) {
    TempDir dir;
    // 0, 40 and 1000 HU in a file whose window is 40/80, and a colour image.
    DicomFixture ct = DicomFixture::Basic("Doe^Jane");
    ct.rows = 1;
    ct.columns = 3;
    ct.Samples16({0, 40, 1000});
    ct.With(0x0028, 0x1050, "DS", "40").With(0x0028, 0x1051, "DS", "80");
    testing_support::WriteDicom(dir.File("ct.dcm"), ct);
    DicomFixture colour = DicomFixture::Basic("Doe^Jane");
    colour.rows = 1;
    colour.columns = 2;
    colour.Rgb8(std::string("\xFF\x00\x00\x00\x80\x00", 6));
    colour.With(0x0020, 0x0011, "IS", "2");
    testing_support::WriteDicom(dir.File("us.dcm"), colour);
    const struct {
        std::vector<std::string> window;
        std::vector<int> grey;                         // of 0, 40 and 1000 HU
        QRgb first;                                    // of the colour image's first pixel
    } cases[] = {{{}, {0, 10, 255}, qRgb(255, 0, 0)},  // colour is colour, scaled too
                 {{"--window", "file"}, {0, 129, 255}, qRgb(255, 0, 0)},
                 {{"--window", "-600/1500"}, {230, 236, 255}, qRgb(255, 0, 0)}};
    for (const auto& c : cases) {
        const std::string folder = dir.File("out" + std::to_string(&c - cases));
        std::vector<std::string> arguments = {
            "--scan", dir.File("ct.dcm"), dir.File("us.dcm"), "--bmp", folder,
            "--png",  folder + "png"};
        arguments.insert(arguments.end(), c.window.begin(), c.window.end());
        SCOPED_TRACE(c.window.empty() ? "scaled" : c.window.back());
        Scan(arguments);
        const QImage grey(QString::fromStdString(folder + "/0_0.bmp"));
        ASSERT_EQ(grey.size(), QSize(3, 1));
        for (int x = 0; x < 3; ++x) EXPECT_EQ(qGray(grey.pixel(x, 0)), c.grey[std::size_t(x)]);
        const QImage picture(QString::fromStdString(folder + "/1_0.bmp"));
        ASSERT_EQ(picture.size(), QSize(2, 1));
        EXPECT_EQ(picture.pixel(0, 0), c.first);
        // --png writes the same pixels.
        for (const char* name : {"0_0", "1_0"}) {
            const QImage bmp(QString::fromStdString(folder + "/" + name + ".bmp"));
            const QImage png(QString::fromStdString(folder + "png/" + name + ".png"));
            ASSERT_EQ(png.size(), bmp.size()) << name;
            for (int x = 0; x < bmp.width(); ++x)
                EXPECT_EQ(png.pixel(x, 0), bmp.pixel(x, 0)) << name << " " << x;
        }
    }
}

// What a shell command prints on its standard output.
std::string CommandOutput(const std::string& command) {
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    char buffer[65536];
    for (std::size_t got; pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        text.append(buffer, got);
    return text;
}

// A series as a movie: one picture an image at the cine's 15 a second, each
// (as Debian's ffmpeg decodes it, not our code) the image as --bmp writes
// it, within what H.264 at its quality changes.
TEST(ScanCommand, MovieShowsTheSeriesAsBmpWritesIt) {
    TempDir dir;
    // Seven: encoders hold pictures back, and the last must come out too.
    constexpr int kImages = 7, kRows = 48, kColumns = 64;
    for (int i = 0; i < kImages; ++i) {
        Write(dir, {"i" + std::to_string(i) + ".dcm", i + 1, .rows = kRows, .columns = kColumns,
                    .firstSample = std::uint16_t(500 * i)});
    }
    const std::string movie = dir.File("cine.mp4"), bmp = dir.File("pictures");
    const std::string text = Scan({"--scan", dir.path().string(), "--movie", movie, "--bmp", bmp});
    EXPECT_NE(text.find("movie\t" + movie + "\t7\n"), std::string::npos) << text;
    EXPECT_EQ(CommandOutput("ffprobe -v error -select_streams v -count_frames -show_entries "
                            "stream=width,height,r_frame_rate,nb_read_frames -of csv=p=0 " +
                            movie),
              "64,48,15/1,7\n");
    const std::string grey =
        CommandOutput("ffmpeg -v error -i " + movie + " -f rawvideo -pix_fmt gray -");
    ASSERT_EQ(grey.size(), std::size_t(kImages * kRows * kColumns));
    for (int i = 0; i < kImages; ++i) {
        const QImage written(QString::fromStdString(bmp + "/0_" + std::to_string(i) + ".bmp"));
        ASSERT_EQ(written.size(), QSize(kColumns, kRows));
        double difference = 0;
        for (int y = 0; y < kRows; ++y) {
            for (int x = 0; x < kColumns; ++x) {
                const int frame = std::uint8_t(grey[std::size_t((i * kRows + y) * kColumns + x)]);
                difference += std::abs(frame - qGray(written.pixel(x, y)));
            }
        }
        EXPECT_LT(difference / (kRows * kColumns), 2.0) << "image " << i;
    }
}

TEST(ScanCommand, AMovieThatCannotBeWrittenIsAnError) {
    TempDir dir;
    Write(dir, {"a.dcm", 1, .rows = 8, .columns = 8});
    const struct {
        std::vector<std::string> extra;
        std::string error;
    } cases[] = {
        {{"--movie", dir.File("no/such/folder/cine.mp4")},
         "error\t" + dir.File("no/such/folder/cine.mp4") + "\tCannot write "},
        {{"--movie", dir.File("cine.mp4"), "--series", "3"},
         "error\t" + dir.File("cine.mp4") + "\tThere is no series 3"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--scan", dir.File("a.dcm")};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        std::ostringstream out, err;
        EXPECT_EQ(RunScanCommand(arguments, out, err), 1);
        EXPECT_NE(out.str().find(c.error), std::string::npos) << out.str();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("cine.mp4")));
}

TEST(ScanCommand, ExportLocalWritesDatabaseFilesThatScanAgain) {
    TempDir dir;
    Write(dir, {"a.dcm", 1, .patient = "Doe^Jane", .rows = 2, .columns = 3});
    Write(dir, {"b.dcm", 2, .patient = "Doe^Jane", .rows = 2, .columns = 3, .firstSample = 7});
    Write(dir, {"c.dcm", 1, .patient = "Roe^Rick", .seriesNumber = "4"});
    // Run from a program folder (one with the pictures), which keeps local/.
    std::filesystem::create_directories(dir.path() / "res");
    testing_support::InFolder inWorkFolder(dir.path());
    const std::string first =
        Scan({"--scan", dir.File("a.dcm"), dir.File("b.dcm"), dir.File("c.dcm"), "--export-local"});
    EXPECT_EQ(first.find("error"), std::string::npos) << first;

    const auto jane = dir.path() / "local" / "Doe^Jane" / XvFileName(0, 2);
    const auto rick = dir.path() / "local" / "Roe^Rick" / XvFileName(1, 1);
    XvContent content;
    ASSERT_EQ(ReadXvFile(jane.string(), content), "");
    EXPECT_EQ(content.patientName, "Doe^Jane");
    EXPECT_EQ(content.images, 2);
    EXPECT_EQ(content.columns, 3);
    EXPECT_EQ(content.rows, 2);
    // Images in Instance Number order, samples as read.
    EXPECT_EQ(content.blocks[0].get()[0], 0u);
    EXPECT_EQ(content.blocks[1].get()[0], 7u);
    ASSERT_EQ(ReadXvFile(rick.string(), content), "");
    EXPECT_EQ(content.patientName, "Roe^Rick");

    const std::string again = Scan({"--scan", jane.string()});
    // Read back as it was read from DICOM: its sidecar keeps what the .xv cannot.
    EXPECT_NE(again.find("patient\tDoe^Jane\tF\t19700101\n"), std::string::npos) << again;
    EXPECT_NE(again.find("series\t0\t1\tHead\t2\t3x2\n"), std::string::npos) << again;
    std::filesystem::remove(XvSidecarPath(jane.string()));  // an .xv alone still opens
    const std::string alone = Scan({"--scan", jane.string()});
    EXPECT_NE(alone.find("series\t0\t\t0000_2.xv\t2\t3x2\n"), std::string::npos) << alone;
}

// The reader's helper, swapped for one that crashes or hangs on the first
// file it is given; the scan reports that file and reads the rest.
class HelperFailure : public ::testing::TestWithParam<const char*> {
  protected:
    testing_support::StandInHelper helper_{std::chrono::milliseconds(1500)};
};

TEST_P(HelperFailure, CostsThatFileOnly) {
    TempDir dir;
    using testing_support::WriteHelperOnlyFile;
    const std::string bad = WriteHelperOnlyFile(dir.File(std::string(GetParam()) + ".dcm"), 9);
    const std::string text = Scan({"--scan", bad, WriteHelperOnlyFile(dir.File("good1.dcm"), 1),
                                   WriteHelperOnlyFile(dir.File("good2.dcm"), 2)},
                                  1);
    EXPECT_NE(text.find("error\t" + bad + "\tThe DICOM file is damaged or truncated\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("series\t0\t3\tHead\t2\t3x4\n"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Stops, HelperFailure, ::testing::Values("crash", "hang"));

// A helper that keeps working is not stopped by the clock: three seconds at
// half a core stay under a 2 s limit of processor time, and it is never idle.
TEST(HelperWatch, AHelperThatKeepsWorkingIsNotStoppedByTheClock) {
    const testing_support::StandInHelper helper(std::chrono::milliseconds(2000));
    TempDir dir;
    const std::string slow = testing_support::WriteHelperOnlyFile(dir.File("slow.dcm"), 1);
    const std::string text = Scan({"--scan", slow});
    EXPECT_NE(text.find("series\t0\t3\tHead\t1\t3x4\n"), std::string::npos) << text;
}

TEST(ScanCommand, LibrariesSayNothingOnStandardError) {
    // Files that make the parsing and decoding libraries warn: damaged,
    // truncated and odd ones among pydicom's test files.
    const std::string corpus = "/usr/lib/python3/dist-packages/pydicom/data/test_files";
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << "python3-pydicom is not installed";
    const auto corvane = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Corvane";
    const std::string command = corvane.string() + " --scan " + corpus + " 2>&1 >/dev/null";
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::string said;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        said.append(buffer, got);
    EXPECT_EQ(said, "");
}

}  // namespace
