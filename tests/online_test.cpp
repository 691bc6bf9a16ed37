#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "corvane/app/online_command.h"
#include "corvane/online/archive.h"
#include "corvane/online/dicom_json.h"
#include "corvane/online/dimse_client.h"
#include "corvane/online/multipart.h"
#include "corvane/online/node_store.h"
#include "corvane/online/retrieve.h"
#include "corvane/online/send.h"
#include "dcmreader/ci_dcm_lib.h"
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

// How the tests speak to the archive.
enum class Way { CGet, CMove, DicomWeb };

std::string NameOf(const ::testing::TestParamInfo<Way>& info) {
    return info.param == Way::CGet ? "CGet" : info.param == Way::CMove ? "CMove" : "DicomWeb";
}

// One Orthanc for each suite, loaded with kImages.
class Archive : public ::testing::TestWithParam<Way> {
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

    // The archive as the test's way reaches it: C-MOVE comes as a caller
    // the archive will not C-GET for, with a port to receive on.
    static OnlineNode WebNode() {
        OnlineNode node = *ParseInlineNode(server_->WebUrl());
        node.user = testing_support::OrthancServer::kUser;
        node.password = testing_support::OrthancServer::kPassword;
        return node;
    }
    OnlineNode WayNode() const {
        if (GetParam() == Way::DicomWeb) return WebNode();
        OnlineNode node = Node();
        if (GetParam() == Way::CMove) {
            node.callingAe = "MOVER";
            node.receivePort = server_->movePort();
        }
        return node;
    }
    std::unique_ptr<corvane::online::Archive> Client() const { return ArchiveFor(WayNode()); }
    // What the commands are given for the archive: inline for C-GET, else
    // the name of the node saved as the window would.
    std::string CommandNode() {
        if (GetParam() == Way::CGet) return server_->Node();
        OnlineNode node = WayNode();
        node.name = "our archive";
        configured_ = std::make_unique<ConfiguredNodes>(std::vector<OnlineNode>{node});
        return node.name;
    }

    // Archives saved in a settings folder of the test's own.
    class ConfiguredNodes {
      public:
        explicit ConfiguredNodes(const std::vector<OnlineNode>& nodes) {
            const char* previous = std::getenv("XDG_CONFIG_HOME");
            if (previous) previous_ = previous;
            ::setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1);
            EXPECT_EQ(SaveNodes(DefaultNodesFile(), nodes), "");
        }
        ~ConfiguredNodes() {
            if (previous_) {
                ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
            } else {
                ::unsetenv("XDG_CONFIG_HOME");
            }
        }

      private:
        TempDir folder_;
        std::optional<std::string> previous_;
    };
    std::unique_ptr<ConfiguredNodes> configured_;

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
        {"http://pacs/dicom-web", true},
        {"https://pacs:8443/", true},
        {"http://", false},
        {"ftp://pacs/dicom-web", false},
        {"http://user:password@pacs/dicom-web", false},
        {"http://pacs/dicom web", false},
        {"http://pacs/dicom-web?x=1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseInlineNode(c.text).has_value(), c.valid) << c.text;
    EXPECT_EQ(ParseInlineNode("PACS@pacs:104")->port, 104);
    const OnlineNode web = *ParseInlineNode("https://pacs:8443/dicom-web//");
    EXPECT_EQ(web.protocol, NodeProtocol::DicomWeb);
    EXPECT_EQ(web.url, "https://pacs:8443/dicom-web");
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

class Querying : public Archive {};
INSTANTIATE_TEST_SUITE_P(Ways, Querying, ::testing::Values(Way::CGet, Way::DicomWeb), NameOf);

TEST_P(Querying, EchoAnswers) {
    EXPECT_EQ(Client()->Echo(), "");
}

TEST_P(Querying, StudiesAreFoundByNameDateAndModality) {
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
        const QueryAnswer answer = Client()->FindStudies(c.query, kMaxStudies);
        ASSERT_EQ(answer.error, "");
        std::vector<std::string> found;
        for (const StudyRow& row : answer.studies) found.push_back(row.studyUid);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.studies) << c.query.patientName << c.query.dateRange;
        EXPECT_FALSE(answer.capped);
    }
    const QueryAnswer jane = Client()->FindStudies({"Doe^Jane", "", "", "", ""}, kMaxStudies);
    ASSERT_EQ(jane.studies.size(), 1u);
    const StudyRow& row = jane.studies[0];
    EXPECT_EQ(row.patientName, "Doe^Jane");
    EXPECT_EQ(row.studyDate, "20240105");
    EXPECT_EQ(row.description, "Head");
    EXPECT_EQ(row.modalities, "CT");
    EXPECT_EQ(row.series, 2);
    EXPECT_EQ(row.images, 7);
}

TEST_P(Querying, AQueryMatchingMoreThanItsLimitIsCappedAndSaysSo) {
    const QueryAnswer capped = Client()->FindStudies({}, 1);
    EXPECT_EQ(capped.error, "");
    EXPECT_EQ(capped.studies.size(), 1u);
    EXPECT_TRUE(capped.capped);
    const QueryAnswer exact = Client()->FindStudies({}, 2);
    EXPECT_EQ(exact.studies.size(), 2u);
    EXPECT_FALSE(exact.capped);
}

TEST_P(Querying, SeriesOfAStudyComeWithTheirImageCounts) {
    std::vector<SeriesRow> rows;
    ASSERT_EQ(Client()->FindSeries(kStudyA, rows), "");
    ASSERT_EQ(rows.size(), 2u);
    std::sort(rows.begin(), rows.end(),
              [](const SeriesRow& a, const SeriesRow& b) { return a.number < b.number; });
    EXPECT_EQ(rows[0].seriesUid, kHead);
    EXPECT_EQ(rows[0].images, 5);
    EXPECT_EQ(rows[1].seriesUid, kScout);
    EXPECT_EQ(rows[1].images, 2);
}

TEST_P(Querying, ConnectionFailuresSayWhatWentWrong) {
    testing_support::LoopbackListener silent;  // accepts and never answers
    const std::string closed = "127.0.0.1:" + std::to_string(testing_support::FreePort());
    const std::string quiet = "127.0.0.1:" + std::to_string(silent.port());
    struct Case {
        OnlineNode node;
        std::string start;
    };
    std::vector<Case> cases;
    if (GetParam() == Way::DicomWeb) {
        OnlineNode wrongPassword = WebNode();
        wrongPassword.password = "guess";
        cases = {
            {wrongPassword, "The archive at " + server_->WebUrl() +
                                " refused us (HTTP status 401): check the user name and password"},
            {*ParseInlineNode("http://" + closed + "/dicom-web"),
             "Cannot reach the archive at http://" + closed + "/dicom-web ("},
            {*ParseInlineNode("http://" + quiet),
             "The archive at http://" + quiet + " did not answer in time"},
        };
    } else {
        cases = {
            {Node("WRONG"),
             "The archive at WRONG@127.0.0.1:" + std::to_string(server_->dicomPort()) +
                 " refused the association: check its AE title and ours (CORVANE)"},
            {*ParseInlineNode("ORTHANC@" + closed),
             "Cannot reach the archive at ORTHANC@" + closed},
            {*ParseInlineNode("ORTHANC@" + quiet),
             "The archive at ORTHANC@" + quiet + " did not answer in time"},
        };
    }
    for (const Case& c : cases) {
        const QueryAnswer answer = ArchiveFor(c.node, 1)->FindStudies({}, kMaxStudies);
        EXPECT_EQ(answer.error.rfind(c.start, 0), 0u) << answer.error;
        EXPECT_TRUE(answer.studies.empty());
    }
}

TEST_P(Querying, GarbageInsteadOfAnAnswerIsAnError) {
    testing_support::LoopbackListener listener;
    std::thread garbage([&] {
        const int client = ::accept(listener.fd(), nullptr, nullptr);
        char buffer[4096];
        (void)::read(client, buffer, sizeof buffer);
        const std::string junk = "\x07\x00garbage that is neither DICOM nor HTTP\r\n\r\n";
        (void)::write(client, junk.data(), junk.size());
        ::close(client);
    });
    const std::string address = "127.0.0.1:" + std::to_string(listener.port());
    const QueryAnswer answer =
        ArchiveFor(*ParseInlineNode(GetParam() == Way::DicomWeb ? "http://" + address
                                                                : "ORTHANC@" + address),
                   2)
            ->FindStudies({}, kMaxStudies);
    garbage.join();
    EXPECT_FALSE(answer.error.empty());
    EXPECT_TRUE(answer.studies.empty());
}

// A web server whose answers are files: what it says to each request is
// whatever the test put at that path (index.html for a path that is also a
// folder; the query part is not looked at).
class WrongAnswers : public ::testing::Test {
  protected:
    void Put(const std::string& path, const std::string& bytes) {
        const fs::path file = folder_.path() / path;
        fs::create_directories(file.parent_path());
        testing_support::WriteBytes(file.string(), bytes);
    }
    std::unique_ptr<corvane::online::Archive> Client() {
        if (!server_)
            server_ = std::make_unique<testing_support::HttpServer>(folder_.path().string());
        return ArchiveFor(*ParseInlineNode(server_->Url() + "/dicom-web"), 5);
    }
    TempDir folder_;
    TempDir cache_;
    std::unique_ptr<testing_support::HttpServer> server_;
};

TEST_F(WrongAnswers, QueriesAndRetrievesThatGetNoDicomSaySo) {
    const std::string series = std::string("dicom-web/studies/") + kStudyA + "/series/" + kHead;
    Put("dicom-web/studies/index.html", "<html>Welcome to the archive</html>");
    Put(std::string("dicom-web/studies/") + kStudyA + "/series/index.html",
        "{\"not\": \"a list\"}");
    Put(series + "/instances", "[{\"00080018\": {\"vr\": \"UI\", \"Value\": [\"1.2.3\"]}}]");
    Put(series + "/index.html", "this is not a multipart answer");
    const auto archive = Client();
    const std::string at = "The archive at " + archive->node().Address();
    EXPECT_EQ(archive->FindStudies({}, kMaxStudies).error,
              at + " answered the query (studies) with something that is not a DICOM JSON list");
    std::vector<SeriesRow> rows;
    EXPECT_EQ(archive->FindSeries(kStudyA, rows),
              at + " answered the query (series) with something that is not a DICOM JSON list");

    RetrieveRequest request{kStudyA, {kHead}, cache_.path().string()};
    const RetrieveOutcome outcome = Retrieve(*archive, request, {}, platform::StopToken());
    ASSERT_EQ(outcome.notFetched.size(), 1u);
    EXPECT_EQ(outcome.notFetched[0].rfind(std::string(kHead) + ": " + at +
                                              " answered the retrieve with something that is "
                                              "not DICOM images (Content-Type ",
                                          0),
              0u)
        << outcome.notFetched[0];
    EXPECT_TRUE(fs::is_empty(CacheFolderOf(cache_.path().string(), kStudyA)));
}

class Retrieving : public Archive {
  protected:
    RetrieveOutcome Fetch(std::vector<std::string> series = {},
                          const platform::StopToken& stop = platform::StopToken(),
                          std::vector<int>* progress = nullptr) {
        RetrieveRequest request{kStudyA, std::move(series), cache_.path().string()};
        return Retrieve(
            *Client(), request,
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

INSTANTIATE_TEST_SUITE_P(Ways, Retrieving, ::testing::Values(Way::CGet, Way::CMove, Way::DicomWeb),
                         NameOf);

TEST_P(Retrieving, AStudyComesIntoItsCacheFolderAndIsNotFetchedTwice) {
    std::vector<int> progress;
    const RetrieveOutcome first = Fetch({}, platform::StopToken(), &progress);
    EXPECT_EQ(first.error, "");
    EXPECT_TRUE(first.notFetched.empty()) << (first.notFetched.empty() ? "" : first.notFetched[0]);
    EXPECT_TRUE(first.incompleteSeries.empty());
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

    // What a killed retrieve left half-written goes with the next one.
    testing_support::WriteBytes((fs::path(first.folder) / "1.2.3.part").string(), "half");
    const RetrieveOutcome again = Fetch();
    EXPECT_EQ(again.fetched, 0);
    EXPECT_EQ(again.cached, 7);
    EXPECT_EQ(Cached(), expected);

    fs::remove(fs::path(first.folder) / (std::string(kHead) + ".3.dcm"));
    const RetrieveOutcome mended = Fetch();
    EXPECT_EQ(mended.fetched, 1);
    EXPECT_EQ(mended.cached, 6);
    EXPECT_EQ(Cached(), expected);
}

TEST_P(Retrieving, OnlyTheChosenSeriesCome) {
    const RetrieveOutcome outcome = Fetch({kScout});
    EXPECT_EQ(outcome.fetched, 2) << outcome.error
                                  << (outcome.notFetched.empty() ? "" : outcome.notFetched[0]);
    EXPECT_EQ(Cached(), (std::vector<std::string>{std::string(kScout) + ".1.dcm",
                                                  std::string(kScout) + ".2.dcm"}));
}

TEST_P(Retrieving, StopMidTransferKeepsTheWholeImagesThatArrived) {
    // The stop is asked for while the first image is being told, as Cancel
    // would be while the window shows the progress.
    std::atomic<bool> firstArrived{false}, stopAsked{false};
    RetrieveOutcome outcome;
    const auto job = platform::Job::Start(
        [&](const platform::StopToken& stop) {
            RetrieveRequest request{kStudyA, {kHead}, cache_.path().string()};
            outcome = Retrieve(
                *Client(), request,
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
    EXPECT_EQ(outcome.incompleteSeries, std::vector<std::string>{kHead});  // but it is marked
    const std::vector<std::string> cached = Cached();
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(fs::path(cached[0]).extension(), ".dcm");

    // The next retrieve brings the rest and only the rest.
    const RetrieveOutcome rest = Fetch({kHead});
    EXPECT_EQ(rest.cached, 1);
    EXPECT_EQ(rest.fetched, 4);
    EXPECT_TRUE(rest.incompleteSeries.empty());
}

TEST_F(Retrieving, AMoveTheArchiveCannotDeliverSaysSo) {
    // The archive knows MOVER at another port than the one we listen on.
    OnlineNode node = Node();
    node.callingAe = "MOVER";
    node.receivePort = testing_support::FreePort();
    RetrieveRequest request{kStudyA, {kScout}, cache_.path().string()};
    const RetrieveOutcome outcome =
        Retrieve(*ArchiveFor(node, 5), request, {}, platform::StopToken());
    EXPECT_EQ(outcome.fetched, 0);
    EXPECT_EQ(outcome.incompleteSeries, std::vector<std::string>{kScout});
    ASSERT_EQ(outcome.notFetched.size(), 1u);
    EXPECT_NE(outcome.notFetched[0].find("check that it knows MOVER at our port " +
                                         std::to_string(node.receivePort)),
              std::string::npos)
        << outcome.notFetched[0];
}

// A move's receive port takes the archive's address only: reached at
// 127.0.0.2, the archive sends its images from 127.0.0.1 and they are turned
// away, as a third party's at another address would be.
TEST_F(Retrieving, AMoveTakesImagesFromTheArchivesAddressOnly) {
    OnlineNode node = Node();
    node.host = "127.0.0.2";
    node.callingAe = "MOVER";
    node.receivePort = server_->movePort();
    RetrieveRequest request{kStudyA, {kScout}, cache_.path().string()};
    const RetrieveOutcome outcome =
        Retrieve(*ArchiveFor(node, 5), request, {}, platform::StopToken());
    EXPECT_EQ(outcome.fetched, 0);
    EXPECT_EQ(outcome.incompleteSeries, std::vector<std::string>{kScout});
    EXPECT_TRUE(Cached().empty());
}

TEST_P(Retrieving, AStopBeforeTheStartFetchesNothing) {
    const RetrieveOutcome outcome = Fetch({}, platform::StopToken::Requested());
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.fetched, 0);
    EXPECT_TRUE(Cached().empty());
}

TEST_P(Retrieving, UidsThatCouldNameAnotherFolderAreRefused) {
    RetrieveRequest request{"../../etc", {}, cache_.path().string()};
    const RetrieveOutcome outcome = Retrieve(*Client(), request, {}, platform::StopToken());
    EXPECT_EQ(outcome.error, "Not a Study Instance UID: ../../etc");
    EXPECT_FALSE(fs::exists(cache_.path() / "online"));
}

TEST_P(Retrieving, AnUnknownSeriesIsNamedAndTheRestKept) {
    const RetrieveOutcome outcome = Fetch({kScout, "1.2.3.4.5.6"});
    EXPECT_EQ(outcome.fetched, 2);
    EXPECT_EQ(outcome.notFetched,
              std::vector<std::string>{"1.2.3.4.5.6: The archive has no images of this series"});
    EXPECT_EQ(Cached().size(), 2u);
}

TEST_P(Querying, QueryCommandPrintsStudiesAndSeries) {
    std::ostringstream out, err;
    EXPECT_EQ(corvane::RunQueryCommand({"--query", CommandNode(), "--patient", "Doe*", "--series"},
                                       out, err),
              0)
        << out.str() << err.str();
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

TEST_P(Retrieving, RetrieveCommandPrintsTheCatalogueAsAScanDoes) {
    std::filesystem::create_directories(cache_.path() / "res");
    testing_support::InFolder inProgramFolder(cache_.path());
    std::ostringstream out, err;
    EXPECT_EQ(corvane::RunRetrieveCommand({"--retrieve", CommandNode(), kStudyA}, out, err), 0)
        << out.str() << err.str();
    const std::string text = out.str();
    EXPECT_NE(text.find("patient\tDoe^Jane\tF\t19700101\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t5\t3x4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t2\t3x4\n"), std::string::npos) << text;
    EXPECT_EQ(Cached().size(), 7u);
}

// A DICOMweb archive behind HTTPS with a certificate of its own (as a
// hospital's internal authority would sign it) that takes bearer tokens.
// The samples a file decodes to, through the reader.
std::vector<std::uint32_t> SamplesOf(const std::string& path) {
    dcmreader::CiDcmLib reader;
    reader.SetFilename(path);
    if (reader.Read() != "" || !reader.GetDataPtr()) return {};
    return {reader.GetDataPtr(), reader.GetDataPtr() + reader.GetPixelsPerFrame()};
}

// Files of three transfer syntaxes (one compressed) go in by C-STORE, a file
// that is not DICOM is named, a DICOMDIR beside them is not sent; the
// archive gives the images back with the pixels they went with.
// Three images of one series in three transfer syntaxes (RLE among them),
// and two files that are not images, in dir.
constexpr const char* kSentStudy = "1.2.826.0.1.3680043.9.7433.5";
constexpr const char* kSentSyntaxes[] = {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2",
                                         "1.2.840.10008.1.2.5"};
void WriteFilesToSend(const TempDir& dir) {
    const std::string study = kSentStudy;
    for (int i = 0; i < 3; ++i) {
        DicomFixture f = DicomFixture::Basic("Send^Sam");
        f.With(0x0020, 0x000D, "UI", study)
            .With(0x0020, 0x000E, "UI", study + ".1")
            .With(0x0008, 0x0018, "UI", study + ".1." + std::to_string(i + 1))
            .With(0x0020, 0x0013, "IS", std::to_string(i + 1));
        f.transferSyntax = kSentSyntaxes[i];
        f.Samples16(testing_support::Ramp16(12, std::uint16_t(100 * i), 7));
        testing_support::WriteDicom(dir.File("img" + std::to_string(i) + ".dcm"), f);
    }
    testing_support::WriteBytes(dir.File("notes.txt"), "not an image");
    testing_support::WriteBytes(dir.File("DICOMDIR"), "an index is not sent");
}

// The images the archive now holds decode to the samples that were sent.
void ExpectTheSentImagesBack(const testing_support::OrthancServer& server, const TempDir& dir) {
    const std::string study = kSentStudy;
    TempDir back;
    const GetOutcome got =
        ArchiveFor(*ParseInlineNode(server.Node()))
            ->Get(study, study + ".1", {}, {}, back.path().string(), {}, platform::StopToken());
    EXPECT_EQ(got.error, "");
    ASSERT_EQ(got.stored, 3);
    for (int i = 0; i < 3; ++i) {
        const std::vector<std::uint32_t> sent =
            SamplesOf(dir.File("img" + std::to_string(i) + ".dcm"));
        ASSERT_EQ(sent.size(), 12u) << kSentSyntaxes[i];
        EXPECT_EQ(SamplesOf(back.File(study + ".1." + std::to_string(i + 1) + ".dcm")), sent)
            << kSentSyntaxes[i];
    }
}

TEST(Sending, FilesGoInByCStoreAndComeBackWithTheirPixels) {
    testing_support::OrthancServer server;
    TempDir dir;
    WriteFilesToSend(dir);
    std::ostringstream out, err;
    EXPECT_EQ(corvane::RunSendCommand({"--send", server.Node(), dir.path().string()}, out, err), 1);
    EXPECT_EQ(out.str(), "error\t" + dir.File("notes.txt") +
                             "\tNot a DICOM file with a SOP class: not sent\n"
                             "sent\t" +
                             server.Node() + "\t3\n");
    ExpectTheSentImagesBack(server, dir);
}

TEST(Sending, FilesGoInByStowRsAndComeBackWithTheirPixels) {
    testing_support::OrthancServer server;
    TempDir dir;
    WriteFilesToSend(dir);
    OnlineNode web = *ParseInlineNode(server.WebUrl());
    web.user = testing_support::OrthancServer::kUser;
    web.password = testing_support::OrthancServer::kPassword;
    int progress = 0;
    const SendOutcome outcome = SendFiles(
        web, corvane::FilesToSend({dir.path().string()}), [&] { ++progress; },
        platform::StopToken());
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.sent, 3);
    EXPECT_EQ(progress, 3);
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].file, dir.File("notes.txt"));
    ExpectTheSentImagesBack(server, dir);

    web.password = "wrong";
    EXPECT_EQ(SendFiles(web, {dir.File("img0.dcm")}, {}, platform::StopToken()).error,
              "The archive at " + web.Address() +
                  " refused us (HTTP status 401): check the user name and password");
}

TEST(Sending, WhatStopsASendIsSaid) {
    TempDir dir;
    DicomFixture f = DicomFixture::Basic();
    testing_support::WriteDicom(dir.File("a.dcm"), f);
    const int closedPort = testing_support::FreePort();
    // A web server that answers GETs only.
    const int webPort = testing_support::FreePort();
    const testing_support::LocalServer web(
        {"/usr/bin/python3",
         (fs::path(__FILE__).parent_path() / "support" / "hostile_web.py").string(),
         std::to_string(webPort), "1.2.3", "1.2.3.1"},
        webPort);
    struct Case {
        const char* what;
        std::string node;
        platform::StopToken stop;
        std::string error;
    };
    const Case cases[] = {
        {"no archive there", "ORTHANC@127.0.0.1:" + std::to_string(closedPort),
         platform::StopToken(), "Cannot reach the archive at ORTHANC@127.0.0.1:"},
        {"no DICOMweb archive there",
         "http://127.0.0.1:" + std::to_string(closedPort) + "/dicom-web", platform::StopToken(),
         "Cannot reach the archive at http://127.0.0.1:"},
        {"a web server that takes no STOW-RS", "http://127.0.0.1:" + std::to_string(webPort),
         platform::StopToken(),
         "The archive at http://127.0.0.1:" +
             std::to_string(webPort).append(" does not take images by STOW-RS (HTTP status 501)")},
    };
    for (const Case& c : cases) {
        const SendOutcome outcome =
            SendFiles(*ParseInlineNode(c.node), {dir.File("a.dcm")}, {}, c.stop, 5);
        EXPECT_EQ(outcome.sent, 0) << c.what;
        EXPECT_EQ(outcome.error.rfind(c.error, 0), 0u) << c.what << ": " << outcome.error;
    }
}

TEST(TokenArchive, TheCertificateIsCheckedAndTheTokenSent) {
    TempDir keys;
    const std::string cert = keys.File("cert.pem"), key = keys.File("key.pem");
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout " +
        key + " -out " + cert + " 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const int port = testing_support::FreePort();
    const testing_support::LocalServer server(
        {"/usr/bin/python3", fs::path(__FILE__).parent_path() / "support" / "token_archive.py",
         std::to_string(port), cert, key, "s3cr3t"},
        port);
    OnlineNode node = *ParseInlineNode("https://127.0.0.1:" + std::to_string(port) + "/dicom-web");
    const auto studies = [&] { return ArchiveFor(node, 5)->FindStudies({}, kMaxStudies); };

    // Not signed by an authority the system knows: refused before anything
    // is sent.
    EXPECT_EQ(studies().error.rfind("Cannot reach the archive at " + node.url + " (", 0), 0u)
        << studies().error;
    node.caFile = cert;
    EXPECT_EQ(studies().error,
              "The archive at " + node.url +
                  " asks who we are (HTTP status 401): give a user name and password, or a "
                  "token, in its settings");
    node.bearerToken = "guess";
    EXPECT_EQ(studies().error,
              "The archive at " + node.url + " refused us (HTTP status 401): check the token");
    node.bearerToken = "s3cr3t";
    const QueryAnswer answer = studies();
    ASSERT_EQ(answer.error, "");
    ASSERT_EQ(answer.studies.size(), 1u);
    EXPECT_EQ(answer.studies[0].patientName, "Token^Tess");
}

TEST(NodeStore, ArchivesComeBackAsSavedAndTheFileIsTheUsersAlone) {
    TempDir folder;
    const std::string file = (folder.path() / "settings" / "archives.ini").string();
    OnlineNode pacs = *ParseInlineNode("PACS@10.0.0.5:11112");
    pacs.name = "Hospital PACS";
    pacs.callingAe = "READING1";
    pacs.receivePort = 11113;
    OnlineNode web = *ParseInlineNode("https://pacs.example/dicom-web");
    web.name = "Cloud";
    web.bearerToken = "t0k3n";
    web.caFile = "/etc/ssl/hospital-ca.pem";
    ASSERT_EQ(SaveNodes(file, {pacs, web}), "");

    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const std::vector<OnlineNode> loaded = LoadNodes(file);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].name, "Hospital PACS");
    EXPECT_EQ(loaded[0].Address(), "PACS@10.0.0.5:11112");
    EXPECT_EQ(loaded[0].callingAe, "READING1");
    EXPECT_EQ(loaded[0].receivePort, 11113);
    EXPECT_EQ(loaded[1].protocol, NodeProtocol::DicomWeb);
    EXPECT_EQ(loaded[1].url, "https://pacs.example/dicom-web");
    EXPECT_EQ(loaded[1].bearerToken, "t0k3n");
    EXPECT_EQ(loaded[1].caFile, "/etc/ssl/hospital-ca.pem");

    // A name wins over the inline reading; anything else is read inline.
    EXPECT_EQ(ResolveNode("Cloud", loaded)->url, "https://pacs.example/dicom-web");
    EXPECT_EQ(ResolveNode("X@h:1", loaded)->Address(), "X@h:1");
    EXPECT_FALSE(ResolveNode("Nowhere", loaded));

    // A file edited by hand keeps its good entries, and saving again after
    // it was opened up makes it private again.
    ::chmod(file.c_str(), 0644);
    std::ofstream(file, std::ios::app) << "\n[archives]\n";
    ASSERT_EQ(SaveNodes(file, {pacs}), "");
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(LoadNodes(file).size(), 1u);
    EXPECT_TRUE(LoadNodes((folder.path() / "none.ini").string()).empty());
}

TEST(NodeStore, NodesThatCannotBeUsedAreToldWhy) {
    OnlineNode node = *ParseInlineNode("PACS@h:104");
    EXPECT_EQ(NodeProblem(node), "");
    node.callingAe = "";
    EXPECT_EQ(NodeProblem(node), "Give our AE title (1 to 16 characters)");
    node.callingAe = "CORVANE";
    node.receivePort = 70000;
    EXPECT_EQ(NodeProblem(node), "Give the port we receive on (1 to 65535), or 0 for C-GET only");
    OnlineNode web = *ParseInlineNode("http://h/dw");
    web.user = "u";
    web.bearerToken = "t";
    EXPECT_EQ(NodeProblem(web), "Give a user name or a token, not both");
}

// Splitting a two-image answer must give the same images however the
// network cuts it into pieces.
TEST(Multipart, PartsComeWholeWhateverTheChunking) {
    const std::string body =
        "preamble\r\n--XYZ\r\nContent-Type: application/dicom\r\n\r\nfirst\r\n--XY not yet"
        "\r\n--XYZ\r\n\r\nsecond\r\n--XYZ--\r\nepilogue";
    for (std::size_t chunk = 1; chunk <= body.size(); ++chunk) {
        std::vector<std::string> parts;
        MultipartReader reader("XYZ", {[&] {
                                           parts.emplace_back();
                                           return true;
                                       },
                                       [&](const char* data, std::size_t size) {
                                           parts.back().append(data, size);
                                           return true;
                                       },
                                       [] { return true; }});
        for (std::size_t at = 0; at < body.size(); at += chunk) {
            ASSERT_TRUE(reader.Feed(body.data() + at, std::min(chunk, body.size() - at)));
        }
        EXPECT_TRUE(reader.Finished());
        EXPECT_EQ(parts, (std::vector<std::string>{"first\r\n--XY not yet", "second"}))
            << "chunk " << chunk;
    }

    MultipartReader cut("XYZ", {[] { return true; }, [](const char*, std::size_t) { return true; },
                                [] { return true; }});
    const std::string unfinished = "--XYZ\r\n\r\nhalf an ima";
    EXPECT_TRUE(cut.Feed(unfinished.data(), unfinished.size()));
    EXPECT_FALSE(cut.Finished());
}

TEST(Multipart, BoundaryIsReadFromTheContentType) {
    struct Case {
        const char* type;
        std::optional<std::string> boundary;
    };
    const Case cases[] = {
        {"multipart/related; type=\"application/dicom\"; boundary=abc-123", "abc-123"},
        {"Multipart/Related; Boundary=\"a b;c\"; type=application/dicom", "a b;c"},
        {"multipart/related; myboundary=no", std::nullopt},
        {"multipart/related", std::nullopt},
        {"application/dicom; boundary=abc", std::nullopt},
        {"multipart/related; boundary=\"unclosed", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(BoundaryOf(c.type), c.boundary) << c.type;
}

TEST(DicomJson, AnswersAreReadWhateverFormTheirValuesTake) {
    std::vector<StudyRow> studies;
    ASSERT_TRUE(ParseStudies(R"([{"0020000D": {"vr": "UI", "Value": ["1.2.3"]},
        "00100010": {"vr": "PN", "Value": [{"Alphabetic": "Doe^Jane"}]},
        "00080061": {"vr": "CS", "Value": ["CT", "PT"]},
        "00201206": {"vr": "IS", "Value": [3]},
        "00201208": {"vr": "IS", "Value": ["12"]}},
        {"00100010": {"vr": "PN", "Value": [{"Alphabetic": "No^Uid"}]}}])",
                             studies));
    ASSERT_EQ(studies.size(), 1u);
    EXPECT_EQ(studies[0].patientName, "Doe^Jane");
    EXPECT_EQ(studies[0].modalities, "CT\\PT");
    EXPECT_EQ(studies[0].series, 3);
    EXPECT_EQ(studies[0].images, 12);
    EXPECT_EQ(studies[0].description, "");

    for (const char* empty : {"", "  \n", "[]"}) {
        std::vector<StudyRow> none;
        EXPECT_TRUE(ParseStudies(empty, none)) << empty;
        EXPECT_TRUE(none.empty());
    }
    for (const char* wrong : {"{}", "[1, 2]", "[{\"0020000D\":", "<html>"}) {
        std::vector<StudyRow> none;
        EXPECT_FALSE(ParseStudies(wrong, none)) << wrong;
    }
}

}  // namespace
