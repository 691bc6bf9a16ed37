// A scan that reads several files at once must store, ask and report
// exactly what a scan reading one file at a time does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "corvane/catalogue/catalogue.h"
#include "corvane/catalogue/headless_scan.h"
#include "corvane/messages/user_messages.h"
#include "platform/core/scripted_prompts.h"
#include "tests/support/catalogue_files.h"
#include "tests/support/standin_helper.h"
#include "tests/support/temp_dir.h"

using namespace corvane;
using testing_support::FileSpec;
using testing_support::TempDir;
using testing_support::Write;

namespace {

// Everything a scan leaves behind, as text to compare: the messages in
// order, the questions asked, and the catalogue.
std::string Transcript(const std::vector<std::string>& files, int decoders,
                       const std::vector<platform::BoxAnswer>& answers, int stopAfterChanges = 0) {
    CTarnCatalog c;
    c.SetFiles(files);
    c.groupBySeriesNumber = c.groupByProtocolName = 1;
    c.decoders = decoders;
    platform::ScriptedPrompts prompts;
    for (const platform::BoxAnswer answer : answers) prompts.QueueAnswer(answer);
    std::ostringstream out;
    int changes = 0;
    RunHeadless(c, prompts, true, [&](const platform::UserMessage& m, platform::Job& job) {
        out << "message " << m.number << ' ' << m.wParam << '\n';
        if (m.number == kMsgCatalogueChanged && ++changes == stopAfterChanges) job.RequestStop();
    });
    for (const std::string& question : prompts.Messages()) out << "asked " << question << '\n';
    const auto records = c.Read();
    for (const CTarnPatient& p : records->patients) out << "patient " << p.name << '\n';
    for (const FileOutcome& f : records->outcomes) {
        if (f.kind == FileOutcome::Kind::Skipped) out << "skipped " << f.path << '\n';
    }
    for (const FileOutcome& f : PassedOver(records->outcomes))
        out << "passed over " << f.path << ": " << f.message << '\n';
    for (int i = 0; i < records->series.Count(); ++i) {
        const CTarnImageInfo& s = *records->series.At(i);
        out << "series " << s.seriesNumber << ' ' << s.patientName << ' ' << s.count << '\n';
        for (int k = 0; k < s.count; ++k)
            out << "  " << s.filePaths[std::size_t(k)] << ' ' << s.Pixels(k)[0] << '\n';
    }
    return out.str();
}

std::string NotDicom(const TempDir& dir, const std::string& name) {
    testing_support::WriteBytes(dir.File(name), std::string(300, 'x'));
    return dir.File(name);
}

// A JPEG-LS file cut short: only the helper reads it, and it fails.
std::string TruncatedHelperFile(const TempDir& dir, const std::string& name) {
    const std::string path = testing_support::WriteHelperOnlyFile(dir.File(name), 9);
    const std::string bytes = testing_support::ReadBytes(path);
    testing_support::WriteBytes(path, bytes.substr(0, bytes.size() - 20));
    return path;
}

struct Folder {
    const char* name;
    std::vector<std::string> files;
    std::vector<platform::BoxAnswer> answers;
};

std::vector<Folder> Folders(const TempDir& dir) {
    using platform::BoxAnswer;
    const auto native = [&](const std::string& name, int instance, const std::string& patient,
                            int frames = 1) {
        return Write(dir, {name, instance, patient, "19700101", "1", "Head", 2, 2, frames,
                           std::uint16_t(instance * 10)});
    };
    const auto jpegLs = [&](const std::string& name, int instance) {
        return testing_support::WriteHelperOnlyFile(dir.File(name), instance);
    };
    const std::string dicomdir = dir.File("DICOMDIR");
    testing_support::WriteBytes(dicomdir, "not read");
    return {
        {"mixed syntaxes, patients and files that are not images",
         {native("a1", 1, "Doe^Jane"), jpegLs("j1.dcm", 1), dicomdir, native("b1", 1, "Roe^Rick"),
          jpegLs("j2.dcm", 2), native("nameless", 4, ""), native("multi", 5, "Doe^Jane", 3),
          jpegLs("j3.dcm", 3), native("a2", 2, "Doe^Jane")},
         {}},
        {"errors in the middle, passed over after Yes to all",
         {native("c1", 1, "Doe^Jane"), NotDicom(dir, "notes1.txt"), jpegLs("k1.dcm", 4),
          TruncatedHelperFile(dir, "cut1.dcm"), native("c2", 2, "Doe^Jane"), jpegLs("k2.dcm", 5),
          NotDicom(dir, "notes2.txt"), TruncatedHelperFile(dir, "cut2.dcm"),
          native("c3", 3, "Doe^Jane")},
         {BoxAnswer::YesToAll}},
        {"errors answered Yes, then No, which ends the scan",
         {native("d1", 1, "Doe^Jane"), jpegLs("m1.dcm", 6), TruncatedHelperFile(dir, "cut3.dcm"),
          native("d2", 2, "Doe^Jane"), NotDicom(dir, "notes3.txt"), jpegLs("m2.dcm", 7),
          native("d3", 3, "Doe^Jane")},
         {BoxAnswer::Yes, BoxAnswer::No}},
    };
}

TEST(ParallelScan, GivesTheCatalogueMessagesAndQuestionsOfAScanOneFileAtATime) {
    TempDir dir;
    for (const Folder& folder : Folders(dir)) {
        const std::string oneAtATime = Transcript(folder.files, 1, folder.answers);
        for (const int decoders : {2, 4}) {
            EXPECT_EQ(Transcript(folder.files, decoders, folder.answers), oneAtATime)
                << folder.name << ", " << decoders << " at once";
        }
    }
}

// Files are really read side by side: each of these two makes its helper
// wait until the other file's helper is at work too.
TEST(ParallelScan, ReadsTwoFilesAtOnce) {
    TempDir dir;
    const testing_support::StandInHelper helper(std::chrono::seconds(60));
    const std::vector<std::string> files = {
        testing_support::WriteHelperOnlyFile(dir.File("meet1.dcm"), 1),
        testing_support::WriteHelperOnlyFile(dir.File("meet2.dcm"), 2)};
    const std::string transcript = Transcript(files, 2, {});
    EXPECT_EQ(transcript.find("asked"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("series 3 Doe^Jane 2"), std::string::npos) << transcript;
}

// Stopped mid-way, the scan keeps a beginning of the files in their order:
// what a scan of those files alone gives.
TEST(ParallelScan, AStopKeepsTheFilesBeforeItInOrder) {
    TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 24; ++i) {
        files.push_back(i % 3 == 1 ? testing_support::WriteHelperOnlyFile(
                                         dir.File("j" + std::to_string(i) + ".dcm"), i)
                                   : Write(dir, {"n" + std::to_string(i), i}));
    }
    const std::string stopped = Transcript(files, 4, {}, 5);
    // The files it stored are the first ones; the same scan over exactly
    // those, one at a time, must read the same.
    std::size_t stored = 0;
    while (stored < files.size() && stopped.find(files[stored] + ' ') != std::string::npos)
        ++stored;
    ASSERT_GE(stored, 5u);
    for (std::size_t later = stored; later < files.size(); ++later)
        EXPECT_EQ(stopped.find(files[later] + ' '), std::string::npos) << files[later];
    const std::vector<std::string> beginning(files.begin(), files.begin() + long(stored));
    const auto catalogueOf = [](const std::string& transcript) {
        return transcript.substr(transcript.find("patient "));
    };
    EXPECT_EQ(catalogueOf(stopped), catalogueOf(Transcript(beginning, 1, {})));
}

// The helper processes this process has started that are still running.
int RunningHelpers() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream status(entry.path() / "status");
        std::string line, name;
        int parent = -1;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
            if (line.rfind("PPid:", 0) == 0) parent = std::atoi(line.c_str() + 5);
        }
        if (parent == ::getpid() && name == "corvane-dcmread") ++count;
    }
    return count;
}

// After a scan that decoded with several helpers, one stays for the next file.
TEST(ParallelScan, OneIdleHelperIsKeptAfterTheScan) {
    TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 8; ++i) {
        files.push_back(testing_support::WriteHelperOnlyFile(
            dir.File("j" + std::to_string(i) + ".dcm"), i + 1));
    }
    Transcript(files, 4, {});
    EXPECT_EQ(RunningHelpers(), 1);
}

// Files read ahead whose helpers hang are stopped with the scan, not left
// to the helper's time limit (90 s here).
TEST(ParallelScan, AStopEndsTheHelpersOfFilesReadAhead) {
    TempDir dir;
    const testing_support::StandInHelper helper(std::chrono::seconds(90));
    std::vector<std::string> files = {Write(dir, {"first", 1})};
    for (int i = 0; i < 3; ++i) {
        files.push_back(testing_support::WriteHelperOnlyFile(
            dir.File("hang" + std::to_string(i) + ".dcm"), i + 2));
    }
    auto scan = std::async(std::launch::async, [&] { return Transcript(files, 3, {}, 1); });
    ASSERT_EQ(scan.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the scan waited for its hanging helpers";
    EXPECT_NE(scan.get().find(files[0]), std::string::npos);
}

}  // namespace
