#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

#include "corvane/app/online_command.h"
#include "corvane/online/dimse_client.h"
#include "corvane/online/retrieve.h"
#include "platform/core/job.h"
#include "tests/support/dicom_fixture.h"
#include "tests/support/local_server.h"
#include "tests/support/orthanc_server.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace corvane::online;
using testing_support::DicomFixture;
using testing_support::TempDir;
namespace fs = std::filesystem;

constexpr const char* kStudyA = "1.2.826.0.1.3680043.9.7433.1";
constexpr const char* kStudyB = "1.2.826.0.1.3680043.9.7433.2";
constexpr const char* kHead = "1.2.826.0.1.3680043.9.7433.1.1";
constexpr const char* kScout = "1.2.826.0.1.3680043.9.7433.1.2";
constexpr const char* kChest = "1.2.826.0.1.3680043.9.7433.2.1";

struct Image {
    const char* study;
    const char* series;
    int number;
    const char* patient;
    const char* date;
    const char* modality;
};

// Two patients: a head CT with a scout (5 + 2 images), and a chest MR (3).
const Image kImages[] = {
    {kStudyA, kHead, 1, "Doe^Jane", "20240105", "CT"},
    {kStudyA, kHead, 2, "Doe^Jane", "20240105", "CT"},
    {kStudyA, kHead, 3, "Doe^Jane", "20240105", "CT"},
    {kStudyA, kHead, 4, "Doe^Jane", "20240105", "CT"},
    {kStudyA, kHead, 5, "Doe^Jane", "20240105", "CT"},
    {kStudyA, kScout, 1, "Doe^Jane", "20240105", "CT"},
    {kStudyA, kScout, 2, "Doe^Jane", "20240105", "CT"},
    {kStudyB, kChest, 1, "Roe^Rick", "20230611", "MR"},
    {kStudyB, kChest, 2, "Roe^Rick", "20230611", "MR"},
    {kStudyB, kChest, 3, "Roe^Rick", "20230611", "MR"},
};

std::string SopOf(const Image& image) {
    return std::string(image.series) + "." + std::to_string(image.number);
}

// One Orthanc for the whole suite, loaded with kImages.
class Archive : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new testing_support::OrthancServer();
        TempDir files;
        for (const Image& image : kImages) {
            DicomFixture fixture = DicomFixture::Basic(image.patient);
            fixture.With(0x0020, 0x000D, "UI", image.study)
                .With(0x0020, 0x000E, "UI", image.series)
                .With(0x0008, 0x0018, "UI", SopOf(image))
                .With(0x0008, 0x0020, "DA", image.date)
                .With(0x0008, 0x0060, "CS", image.modality)
                .With(0x0008, 0x1030, "LO", image.study == kStudyA ? "Head" : "Chest")
                .With(0x0010, 0x0020, "LO", image.patient)
                .With(0x0020, 0x0011, "IS", image.series == kScout ? "2" : "1")
                .With(0x0020, 0x0013, "IS", std::to_string(image.number));
            const std::string path = files.File(SopOf(image) + ".dcm");
            testing_support::WriteDicom(path, fixture);
            ASSERT_TRUE(server_->Upload(path)) << path;
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    static OnlineNode Node(const std::string& calledAe = "ORTHANC") {
        return *ParseInlineNode(calledAe + "@127.0.0.1:" + std::to_string(server_->dicomPort()));
    }

    static testing_support::OrthancServer* server_;
};

testing_support::OrthancServer* Archive::server_ = nullptr;

TEST(OnlineNodeText, InlineNodesAreCheckedBeforeAnyConnection) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"ORTHANC@127.0.0.1:4242", true},
        {"PACS@pacs.example:104", true},
        {"@127.0.0.1:4242", false},
        {"ORTHANC@:4242", false},
        {"ORTHANC@host", false},
        {"ORTHANC@host:0", false},
        {"ORTHANC@host:65536", false},
        {"ORTHANC@host:42a", false},
        {"A_TITLE_LONGER_THAN_16@h:1", false},
        {"BACK\\SLASH@h:1", false},
        {"ORTHANC@a b:1", false},
        {"http://pacs/dicom-web", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseInlineNode(c.text).has_value(), c.valid) << c.text;
    EXPECT_EQ(ParseInlineNode("PACS@pacs:104")->port, 104);
}

TEST(OnlineNodeText, DatesAndUidsFromOutsideAreChecked) {
    EXPECT_EQ(DateRangeOf("20240101-20241231"), "20240101-20241231");
    EXPECT_EQ(DateRangeOf("20240101-"), "20240101-");
    EXPECT_EQ(DateRangeOf("-20241231"), "-20241231");
    EXPECT_EQ(DateRangeOf("20240101"), "20240101");
    for (const char* bad : {"-", "2024-01-01", "20241231-20240101", "2024010", "x"})
        EXPECT_FALSE(DateRangeOf(bad)) << bad;
    EXPECT_TRUE(IsSafeUid("1.2.840.10008.1.2"));
    for (const char* bad : {"", "..", "../x", "1..2", ".1", "1.", "1/2", "1.2 ", "a.b"})
        EXPECT_FALSE(IsSafeUid(bad)) << bad;
    EXPECT_FALSE(IsSafeUid(std::string(65, '1')));
}

TEST_F(Archive, EchoAnswers) {
    EXPECT_EQ(DimseClient(Node()).Echo(), "");
}

TEST_F(Archive, StudiesAreFoundByNameDateAndModality) {
    struct Case {
        StudyQuery query;
        std::vector<std::string> studies;
    };
    const Case cases[] = {
        {{}, {kStudyA, kStudyB}},
        {{"Doe*", "", "", "", ""}, {kStudyA}},
        {{"?oe^Ric?", "", "", "", ""}, {kStudyB}},
        {{"", "", "20240101-", "", ""}, {kStudyA}},
        {{"", "", "-20231231", "", ""}, {kStudyB}},
        {{"", "", "", "MR", ""}, {kStudyB}},
        {{"Nobody*", "", "", "", ""}, {}},
    };
    for (const Case& c : cases) {
        const QueryAnswer answer = DimseClient(Node()).FindStudies(c.query);
        ASSERT_EQ(answer.error, "");
        std::vector<std::string> found;
        for (const StudyRow& row : answer.studies) found.push_back(row.studyUid);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.studies) << c.query.patientName << c.query.dateRange;
        EXPECT_FALSE(answer.capped);
    }
    const QueryAnswer jane = DimseClient(Node()).FindStudies({"Doe^Jane", "", "", "", ""});
    ASSERT_EQ(jane.studies.size(), 1u);
    const StudyRow& row = jane.studies[0];
    EXPECT_EQ(row.patientName, "Doe^Jane");
    EXPECT_EQ(row.studyDate, "20240105");
    EXPECT_EQ(row.description, "Head");
    EXPECT_EQ(row.modalities, "CT");
    EXPECT_EQ(row.series, 2);
    EXPECT_EQ(row.images, 7);
}

TEST_F(Archive, AQueryMatchingMoreThanItsLimitIsCappedAndSaysSo) {
    const QueryAnswer capped = DimseClient(Node()).FindStudies({}, 1);
    EXPECT_EQ(capped.error, "");
    EXPECT_EQ(capped.studies.size(), 1u);
    EXPECT_TRUE(capped.capped);
    const QueryAnswer exact = DimseClient(Node()).FindStudies({}, 2);
    EXPECT_EQ(exact.studies.size(), 2u);
    EXPECT_FALSE(exact.capped);
}

TEST_F(Archive, SeriesOfAStudyComeWithTheirImageCounts) {
    std::vector<SeriesRow> rows;
    ASSERT_EQ(DimseClient(Node()).FindSeries(kStudyA, rows), "");
    ASSERT_EQ(rows.size(), 2u);
    std::sort(rows.begin(), rows.end(),
              [](const SeriesRow& a, const SeriesRow& b) { return a.number < b.number; });
    EXPECT_EQ(rows[0].seriesUid, kHead);
    EXPECT_EQ(rows[0].images, 5);
    EXPECT_EQ(rows[1].seriesUid, kScout);
    EXPECT_EQ(rows[1].images, 2);
}

TEST_F(Archive, ConnectionFailuresSayWhatWentWrong) {
    testing_support::LoopbackListener silent;  // accepts and never answers
    const std::string silentNode = "ORTHANC@127.0.0.1:" + std::to_string(silent.port());
    struct Case {
        OnlineNode node;
        std::string start;
    };
    const Case cases[] = {
        {Node("WRONG"), "The archive at WRONG@127.0.0.1:" + std::to_string(server_->dicomPort()) +
                            " refused the association: check its AE title and ours (CORVANE)"},
        {*ParseInlineNode("ORTHANC@127.0.0.1:" + std::to_string(testing_support::FreePort())),
         "Cannot reach the archive at ORTHANC@127.0.0.1:"},
        {*ParseInlineNode(silentNode), "The archive at " + silentNode + " did not answer in time"},
    };
    for (const Case& c : cases) {
        const QueryAnswer answer = DimseClient(c.node, 1).FindStudies({});
        EXPECT_EQ(answer.error.rfind(c.start, 0), 0u) << answer.error;
        EXPECT_TRUE(answer.studies.empty());
    }
}

TEST_F(Archive, GarbageInsteadOfAnAssociationIsAnError) {
    testing_support::LoopbackListener listener;
    std::thread garbage([&] {
        const int client = ::accept(listener.fd(), nullptr, nullptr);
        char buffer[4096];
        (void)::read(client, buffer, sizeof buffer);
        const std::string junk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
        (void)::write(client, junk.data(), junk.size());
        ::close(client);
    });
    const QueryAnswer answer =
        DimseClient(*ParseInlineNode("ORTHANC@127.0.0.1:" + std::to_string(listener.port())), 2)
            .FindStudies({});
    garbage.join();
    EXPECT_FALSE(answer.error.empty());
    EXPECT_TRUE(answer.studies.empty());
}

class Retrieving : public Archive {
  protected:
    RetrieveOutcome Fetch(std::vector<std::string> series = {},
                          const platform::StopToken& stop = platform::StopToken(),
                          std::vector<int>* progress = nullptr) {
        RetrieveRequest request{kStudyA, std::move(series), cache_.path().string()};
        return Retrieve(
            DimseClient(Node()), request,
            [&](int done, int total) {
                if (progress) progress->push_back(done * 100 + total);
            },
            stop);
    }
    std::vector<std::string> Cached() const {
        std::vector<std::string> names;
        const fs::path folder = fs::path(CacheFolderOf(cache_.path().string(), kStudyA));
        if (!fs::is_directory(folder)) return names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    TempDir cache_;
};

TEST_F(Retrieving, AStudyComesIntoItsCacheFolderAndIsNotFetchedTwice) {
    std::vector<int> progress;
    const RetrieveOutcome first = Fetch({}, platform::StopToken(), &progress);
    EXPECT_EQ(first.error, "");
    EXPECT_TRUE(first.notFetched.empty());
    EXPECT_EQ(first.fetched, 7);
    EXPECT_EQ(first.folder, (cache_.path() / "online" / kStudyA).string());
    ASSERT_EQ(progress.size(), 7u);
    EXPECT_EQ(progress.front(), 107);
    EXPECT_EQ(progress.back(), 707);
    std::vector<std::string> expected;
    for (const Image& image : kImages)
        if (image.study == kStudyA) expected.push_back(SopOf(image) + ".dcm");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Cached(), expected);

    const RetrieveOutcome again = Fetch();
    EXPECT_EQ(again.fetched, 0);
    EXPECT_EQ(again.cached, 7);

    fs::remove(fs::path(first.folder) / (std::string(kHead) + ".3.dcm"));
    const RetrieveOutcome mended = Fetch();
    EXPECT_EQ(mended.fetched, 1);
    EXPECT_EQ(mended.cached, 6);
    EXPECT_EQ(Cached(), expected);
}

TEST_F(Retrieving, OnlyTheChosenSeriesCome) {
    const RetrieveOutcome outcome = Fetch({kScout});
    EXPECT_EQ(outcome.fetched, 2);
    EXPECT_EQ(Cached(), (std::vector<std::string>{std::string(kScout) + ".1.dcm",
                                                  std::string(kScout) + ".2.dcm"}));
}

TEST_F(Retrieving, StopMidTransferKeepsTheWholeImagesThatArrived) {
    // The stop is asked for while the first image is being told, as Cancel
    // would be while the window shows the progress.
    std::atomic<bool> firstArrived{false}, stopAsked{false};
    RetrieveOutcome outcome;
    const auto job = platform::Job::Start(
        [&](const platform::StopToken& stop) {
            RetrieveRequest request{kStudyA, {kHead}, cache_.path().string()};
            outcome = Retrieve(
                DimseClient(Node()), request,
                [&](int, int) {
                    firstArrived = true;
                    while (!stopAsked) std::this_thread::yield();
                },
                stop);
            return false;
        },
        {});
    while (!firstArrived) std::this_thread::yield();
    job->RequestStop();
    stopAsked = true;
    job->Wait();
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.fetched, 1);
    EXPECT_TRUE(outcome.notFetched.empty());  // a stop is not a failure to name
    const std::vector<std::string> cached = Cached();
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(fs::path(cached[0]).extension(), ".dcm");

    // The next retrieve brings the rest and only the rest.
    const RetrieveOutcome rest = Fetch({kHead});
    EXPECT_EQ(rest.cached, 1);
    EXPECT_EQ(rest.fetched, 4);
}

TEST_F(Retrieving, AStopBeforeTheStartFetchesNothing) {
    const RetrieveOutcome outcome = Fetch({}, platform::StopToken::Requested());
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.fetched, 0);
    EXPECT_TRUE(Cached().empty());
}

TEST_F(Retrieving, UidsThatCouldNameAnotherFolderAreRefused) {
    RetrieveRequest request{"../../etc", {}, cache_.path().string()};
    const RetrieveOutcome outcome =
        Retrieve(DimseClient(Node()), request, {}, platform::StopToken());
    EXPECT_EQ(outcome.error, "Not a Study Instance UID: ../../etc");
    EXPECT_FALSE(fs::exists(cache_.path() / "online"));
}

TEST_F(Retrieving, AnUnknownSeriesIsNamedAndTheRestKept) {
    const RetrieveOutcome outcome = Fetch({kScout, "1.2.3.4.5.6"});
    EXPECT_EQ(outcome.fetched, 2);
    EXPECT_EQ(outcome.notFetched,
              std::vector<std::string>{"1.2.3.4.5.6: The archive has no images of this series"});
    EXPECT_EQ(Cached().size(), 2u);
}

TEST_F(Archive, QueryCommandPrintsStudiesAndSeries) {
    std::ostringstream out, err;
    EXPECT_EQ(corvane::RunQueryCommand(
                  {"--query", server_->Node(), "--patient", "Doe*", "--series"}, out, err),
              0);
    const std::string text = out.str();
    EXPECT_NE(text.find(std::string("study\t") + kStudyA + "\tDoe^Jane\t20240105\tHead\tCT\t2\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(std::string("series\t") + kHead + "\t1\tCT\t\t5\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find(kStudyB), std::string::npos);

    for (const std::vector<std::string>& wrong :
         std::vector<std::vector<std::string>>{{"--query"},
                                               {"--query", "nonsense"},
                                               {"--query", server_->Node(), "--date", "2024"},
                                               {"--query", server_->Node(), "--bogus", "x"}}) {
        std::ostringstream none, usage;
        EXPECT_EQ(corvane::RunQueryCommand(wrong, none, usage), 2);
        EXPECT_NE(usage.str().find("usage: Corvane --query"), std::string::npos);
    }
}

TEST_F(Retrieving, RetrieveCommandPrintsTheCatalogueAsAScanDoes) {
    std::filesystem::create_directories(cache_.path() / "res");
    testing_support::InFolder inProgramFolder(cache_.path());
    std::ostringstream out, err;
    EXPECT_EQ(corvane::RunRetrieveCommand({"--retrieve", server_->Node(), kStudyA}, out, err), 0)
        << out.str() << err.str();
    const std::string text = out.str();
    EXPECT_NE(text.find("patient\tDoe^Jane\tF\t19700101\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t5\t3x4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t2\t3x4\n"), std::string::npos) << text;
    EXPECT_EQ(Cached().size(), 7u);
}

}  // namespace
