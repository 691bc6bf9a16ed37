// Patient discs and folder trees: pydicom's dicomdirtests laid out as a
// disc (two patients, CR, CT and MR, 31 images), with its DICOMDIR variants
// and the damage real discs show.
#include "corvane/catalogue/disc_sources.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "corvane/messages/user_messages.h"
#include "platform/core/message_queue.h"
#include "tests/support/temp_dir.h"

using namespace corvane;
using testing_support::TempDir;

namespace {

namespace fs = std::filesystem;

const char* const kDiscSource =
    "/usr/lib/python3/dist-packages/pydicom/data/test_files/dicomdirtests";
constexpr std::size_t kImages = 31;

// The three patient folders and the DICOMDIR variant named index, as
// "DICOMDIR" at the disc's top.
fs::path MakeDisc(const TempDir& dir, const std::string& index = "DICOMDIR") {
    const fs::path disc = dir.path() / "disc";
    fs::create_directories(disc);
    for (const char* folder : {"77654033", "98892001", "98892003"})
        fs::copy(fs::path(kDiscSource) / folder, disc / folder, fs::copy_options::recursive);
    fs::copy_file(fs::path(kDiscSource) / index, disc / "DICOMDIR");
    return disc;
}

// Renames every file and folder below root (depth first) by rename.
void RenameAll(const fs::path& root, const std::function<std::string(const std::string&)>& rename) {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) {
        return a.string().size() > b.string().size();  // the deepest first
    });
    for (const fs::path& path : paths)
        fs::rename(path, path.parent_path() / rename(path.filename().string()));
}

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct DiscCase {
    const char* name;
    const char* index;                                 // the DICOMDIR variant
    std::function<void(const fs::path& disc)> damage;  // what the disc went through
    std::size_t files;
    std::vector<std::string> missing;
    std::vector<std::string> refused;
    bool fellBackToTheTree;
};

void PrintTo(const DiscCase& c, std::ostream* out) {
    *out << c.name;
}

class DiscTest : public ::testing::TestWithParam<DiscCase> {};

TEST_P(DiscTest, FindsTheFilesTheIndexNames) {
    const DiscCase& c = GetParam();
    TempDir dir;
    const fs::path disc = MakeDisc(dir, c.index);
    if (c.damage) c.damage(disc);
    const TreePlan plan = PlanTree({disc.string()}, platform::StopToken());
    EXPECT_EQ(plan.files.size(), c.files);
    EXPECT_EQ(plan.missing, c.missing);
    EXPECT_EQ(plan.refused, c.refused);
    EXPECT_EQ(!plan.notes.empty(), c.fellBackToTheTree)
        << (plan.notes.empty() ? "" : plan.notes[0]);
    EXPECT_TRUE(std::is_sorted(plan.files.begin(), plan.files.end()));
    for (const std::string& file : plan.files) EXPECT_TRUE(fs::is_regular_file(file)) << file;
}

// A reference rewritten in the DICOMDIR by DCMTK's dcmodify (record 3 is
// the first image's).
std::function<void(const fs::path&)> Reference(const std::string& fileId) {
    return [fileId](const fs::path& disc) {
        const std::string command = "dcmodify -nb -m \"(0004,1220)[3].(0004,1500)=" + fileId +
                                    "\" " + (disc / "DICOMDIR").string() + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Discs, DiscTest,
    ::testing::Values(
        DiscCase{"Explicit", "DICOMDIR", {}, kImages, {}, {}, false},
        DiscCase{"BigEndian", "DICOMDIR-bigEnd", {}, kImages, {}, {}, false},
        DiscCase{"Implicit", "DICOMDIR-implicit", {}, kImages, {}, {}, false},
        DiscCase{"NoOffsets", "DICOMDIR-nooffset", {}, kImages, {}, {}, false},
        DiscCase{"Reordered", "DICOMDIR-reordered", {}, kImages, {}, {}, false},
        DiscCase{"NoPatientRecords", "DICOMDIR-nopatient", {}, kImages, {}, {}, false},
        // The index and the 31 images, found by walking the tree.
        DiscCase{"EmptyIndex", "DICOMDIR-empty.dcm", {}, kImages + 1, {}, {}, true},
        DiscCase{"CopiedInLowerCase",
                 "DICOMDIR",
                 [](const fs::path& disc) { RenameAll(disc, Lower); },
                 kImages,
                 {},
                 {},
                 false},
        DiscCase{"IsoVersionSuffixes",
                 "DICOMDIR",
                 [](const fs::path& disc) {
                     RenameAll(disc, [](const std::string& name) {
                         return name == "DICOMDIR" || name.size() > 6 ? name : name + ";1";
                     });
                 },
                 kImages,
                 {},
                 {},
                 false},
        DiscCase{"FilesWithAnExtension",
                 "DICOMDIR",
                 [](const fs::path& disc) {
                     for (const auto& entry : fs::recursive_directory_iterator(disc)) {
                         const fs::path p = entry.path();
                         if (entry.is_regular_file() && p.filename() != "DICOMDIR")
                             fs::rename(p, p.string() + ".dcm");
                     }
                 },
                 kImages,
                 {},
                 {},
                 false},
        DiscCase{"AFileMissing",
                 "DICOMDIR",
                 [](const fs::path& disc) { fs::remove(disc / "77654033/CR1/6154"); },
                 kImages - 1,
                 {"77654033/CR1/6154"},
                 {},
                 false},
        DiscCase{"AReferenceOutOfTheDisc",
                 "DICOMDIR",
                 Reference("..\\\\..\\\\etc\\\\passwd"),
                 kImages - 1,
                 {},
                 {"../../etc/passwd"},
                 false},
        DiscCase{"ALinkOutOfTheDisc",
                 "DICOMDIR",
                 [](const fs::path& disc) {
                     fs::remove(disc / "77654033/CR1/6154");
                     fs::create_symlink("/etc/passwd", disc / "77654033/CR1/6154");
                 },
                 kImages - 1,
                 {},
                 {"77654033/CR1/6154"},
                 false}),
    [](const ::testing::TestParamInfo<DiscCase>& info) { return std::string(info.param.name); });

// "./" and empty names in a reference are read as a file system reads
// them; a reference to a FIFO (or any other non-file) is named as such and
// never opened, so a scan cannot hang on it.
TEST(DiscReferences, DotsAreNormalisedAndNonFilesNamed) {
    for (const char* fileId : {".\\77654033\\CR1\\6154", "77654033\\\\CR1\\6154",
                               "./77654033/CR1/6154", "77654033//CR1/./6154"}) {
        SCOPED_TRACE(fileId);
        TempDir dir;
        const fs::path disc = MakeDisc(dir);
        Reference(fileId)(disc);
        const TreePlan plan = PlanTree({disc.string()}, platform::StopToken());
        EXPECT_EQ(plan.files.size(), kImages);
        EXPECT_TRUE(plan.refused.empty()) << plan.refused.front();
        EXPECT_TRUE(plan.missing.empty());
    }
    TempDir dir;
    const fs::path disc = MakeDisc(dir);
    fs::remove(disc / "77654033/CR1/6154");
    ASSERT_EQ(::mkfifo((disc / "77654033/CR1/6154").c_str(), 0600), 0);
    const TreePlan plan = PlanTree({disc.string()}, platform::StopToken());
    EXPECT_EQ(plan.files.size(), kImages - 1);
    EXPECT_TRUE(plan.missing.empty());
    EXPECT_EQ(plan.notFiles, std::vector<std::string>{"77654033/CR1/6154"});
}

// A reference two files could answer (6154.dcm and 6154.bak) is named
// missing: taking the first found could read the wrong image.
TEST(DiscReferences, AnAmbiguousReferenceIsNamedMissing) {
    TempDir dir;
    const fs::path disc = MakeDisc(dir);
    const fs::path image = disc / "77654033/CR1/6154";
    fs::copy_file(image, image.string() + ".dcm");
    fs::rename(image, image.string() + ".bak");
    const TreePlan plan = PlanTree({disc.string()}, platform::StopToken());
    EXPECT_EQ(plan.missing, std::vector<std::string>{"77654033/CR1/6154"});
    EXPECT_EQ(plan.files.size(), kImages - 1);
}

// A vendor's DICOMDIR naming a directory file a folder (each naming images
// further down, one leading back to the top): every image is found once.
// One whose directory files are all unusable falls back to the tree.
TEST(DiscReferences, NestedDirectoryFilesAreFollowed) {
    const auto writeIndex = [](const fs::path& out, const std::string& fileIds) {
        const std::string command = "/usr/bin/python3 " CORVANE_TEST_SUPPORT_DIR
                                    "/write_dicomdir.py " +
                                    out.string() + " " + fileIds;
        ASSERT_EQ(std::system(command.c_str()), 0);
    };
    TempDir dir;
    const fs::path disc = MakeDisc(dir);
    fs::copy_file(disc / "DICOMDIR", disc / "77654033/DIRFILE");
    fs::copy_file(disc / "DICOMDIR", disc / "98892001/DIRFILE");
    writeIndex(disc / "DICOMDIR",
               "77654033/DIRFILE 98892001/DIRFILE 98892003/DIRFILE 98892001/DIRFILE");
    fs::copy_file(disc / "DICOMDIR", disc / "98892003/DIRFILE");  // back to the top
    TreePlan plan = PlanTree({disc.string()}, platform::StopToken());
    EXPECT_EQ(plan.files.size(), kImages);
    EXPECT_TRUE(plan.missing.empty());
    EXPECT_TRUE(plan.notes.empty()) << plan.notes.front();
    for (const std::string& file : plan.files) EXPECT_NE(fs::path(file).filename(), "DIRFILE");

    // Cut short after their headers: directory files that cannot be read.
    for (const char* folder : {"77654033", "98892001", "98892003"})
        fs::resize_file(disc / folder / "DIRFILE", 400);
    plan = PlanTree({disc.string()}, platform::StopToken());
    EXPECT_EQ(plan.files.size(), kImages + 4);  // the images, the index and the three
    ASSERT_FALSE(plan.notes.empty());
    EXPECT_NE(plan.notes.back().find("names no file that could be read; the folder tree was read "
                                     "instead"),
              std::string::npos)
        << plan.notes.back();
}

// Without an index the tree is walked depth-first in name order: folders
// are entered once, however links lead back to them, links out of the
// tree are not followed, and no deeper than 16 levels.
TEST(FolderTree, IsWalkedOnceInNameOrderToItsDepth) {
    TempDir dir;
    const fs::path disc = MakeDisc(dir);
    fs::remove(disc / "DICOMDIR");
    fs::create_directory_symlink(disc, disc / "98892003" / "loop");
    fs::create_directory_symlink("/usr/share", disc / "out");
    fs::path deep = disc / "deep";
    for (int level = 0; level < 20; ++level) deep /= "d" + std::to_string(level);
    fs::create_directories(deep);
    std::ofstream(deep / "lost.dcm") << "x";
    std::ofstream(disc / "deep" / "d0" / "near.txt") << "x";
    const TreePlan plan = PlanTree({disc.string()}, platform::StopToken());
    EXPECT_EQ(plan.files.size(), kImages + 1);  // near.txt; lost.dcm is too deep
    EXPECT_EQ(plan.files.front(), (disc / "77654033/CR1/6154").string());
    EXPECT_TRUE(std::is_sorted(plan.files.begin(), plan.files.end()));
    ASSERT_EQ(plan.notes.size(), 1u);
    EXPECT_EQ(plan.notes[0], "Folders more than 16 levels deep were not read");
}

// Any letter case, and the names optical discs show.
TEST(FolderTree, FindsTheIndexUnderItsOtherNames) {
    TempDir dir;
    for (const char* name : {"dicomdir", "DICOMDIR.", "DICOMDIR;1", "DicomDir"}) {
        const fs::path folder =
            dir.path() / (std::string("f") + std::to_string(std::hash<std::string>()(name)));
        fs::create_directories(folder);
        std::ofstream(folder / name) << "x";
        EXPECT_EQ(FindDicomdir(folder.string()), (folder / name).string()) << name;
    }
    EXPECT_FALSE(FindDicomdir(dir.path().string()).has_value());
}

// Cancel answers while the tree is still being walked: the job that looks
// for the files ends at the stop, before it has found them all.
TEST(FolderTree, ACancelEndsTheSearchBeforeItIsDone) {
    TempDir dir;
    const fs::path tree = dir.path() / "tree";
    for (int folder = 0; folder < 40; ++folder) {
        const fs::path f = tree / ("f" + std::to_string(folder));
        fs::create_directories(f);
        for (int file = 0; file < 500; ++file) std::ofstream(f / std::to_string(file));
    }
    platform::MessageQueue window;
    auto plan = std::make_shared<TreePlan>();
    const std::unique_ptr<platform::Job> job =
        StartTreePlanJob({tree.string()}, plan, window.handle());
    platform::UserMessage message = window.Take();
    ASSERT_EQ(message.number, kMsgTreeFilesFound);
    job->RequestStop();
    do {
        message = window.Take();
    } while (message.number != kMsgTreePlanned);
    job->Wait();
    EXPECT_TRUE(plan->stopped);
    EXPECT_LT(plan->files.size(), 20000u);
}

TEST(FolderTree, AStopEndsTheWalk) {
    TempDir dir;
    const fs::path disc = MakeDisc(dir);
    fs::remove(disc / "DICOMDIR");
    const TreePlan plan = PlanTree({disc.string()}, platform::StopToken::Requested());
    EXPECT_TRUE(plan.stopped);
    EXPECT_TRUE(plan.files.empty());
}

}  // namespace
