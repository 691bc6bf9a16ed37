// Archives that misbehave on purpose: answers without end, images not asked
// for, strangers at the receive port. Every server runs on 127.0.0.1.
#include <arpa/inet.h>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/scu.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "corvane/online/archive.h"
#include "corvane/online/cuttable_transport.h"
#include "corvane/online/dimse_basics.h"
#include "corvane/online/image_admission.h"
#include "corvane/online/image_sink.h"
#include "corvane/online/storage_listener.h"
#include "platform/core/job.h"
#include "tests/support/dicom_fixture.h"
#include "tests/support/hostile_archive.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace corvane::online;
using testing_support::DicomFixture;
using testing_support::HostileArchive;
using testing_support::TempDir;
namespace fs = std::filesystem;

constexpr long kMemoryCapMiB = 200;

// Runs body on a job and asks it to stop after stopAfter; answers how long
// the job took from the stop to its end.
std::chrono::milliseconds StopAfter(std::chrono::milliseconds stopAfter,
                                    std::function<void(const platform::StopToken&)> body) {
    const auto job = platform::Job::Start(
        [body](const platform::StopToken& stop) {
            body(stop);
            return false;
        },
        {});
    std::this_thread::sleep_for(stopAfter);
    const auto asked = std::chrono::steady_clock::now();
    job->RequestStop();
    job->Wait();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 asked);
}

TEST(ArchiveUnderAttack, AStopEndsAQueryTheArchiveNeverAnswers) {
    HostileArchive silent(HostileArchive::Behaviour::Silent);
    const std::unique_ptr<Archive> archive = ArchiveFor(*ParseInlineNode(silent.Node()), 30);
    QueryAnswer answer;
    // Far less than the archive's 30 s time-out, whatever the machine's load.
    const auto took =
        StopAfter(std::chrono::milliseconds(300), [&](const platform::StopToken& stop) {
            answer = archive->FindStudies({}, kMaxStudies, stop);
        });
    EXPECT_LT(took.count(), 10000);
    EXPECT_EQ(answer.error, kStopped);
}

TEST(ArchiveUnderAttack, AFindThatNeverEndsIsCutAtTheCap) {
    HostileArchive endless(HostileArchive::Behaviour::EndlessFind);
    const QueryAnswer answer =
        ArchiveFor(*ParseInlineNode(endless.Node()), 30)->FindStudies({}, kMaxStudies);
    EXPECT_EQ(answer.error, "");
    EXPECT_TRUE(answer.capped);
    EXPECT_EQ(answer.studies.size(), kMaxStudies);
    EXPECT_LT(testing_support::PeakResidentMiB(), kMemoryCapMiB);
}

// A series query (the study's series, as the Online Database shows them)
// that never ends is an error once the study would hold more series than
// any scanner makes.
TEST(ArchiveUnderAttack, ASeriesFindThatNeverEndsIsAnError) {
    HostileArchive endless(HostileArchive::Behaviour::EndlessFind);
    const auto node = ParseInlineNode(endless.Node());
    std::vector<SeriesRow> rows;
    EXPECT_EQ(ArchiveFor(*node, 30)->FindSeries("1.2.3", rows), TooManySeries(*node));
    EXPECT_EQ(rows.size(), kMaxSeriesInStudy);
    EXPECT_LT(testing_support::PeakResidentMiB(), kMemoryCapMiB);
}

// An archive that answers a study at a time, or one answer a few bytes at a
// time, just often enough that no wait for a read runs out, is cut at the
// query's deadline.
TEST(ArchiveUnderAttack, AnswersThatTrickleForeverEndAtTheDeadline) {
    for (const auto behaviour :
         {HostileArchive::Behaviour::TrickleFind, HostileArchive::Behaviour::TrickleBytes}) {
        HostileArchive trickle(behaviour);
        const auto node = ParseInlineNode(trickle.Node());
        const auto start = std::chrono::steady_clock::now();
        const QueryAnswer answer = ArchiveFor(*node, 1)->FindStudies({}, kMaxStudies);
        EXPECT_EQ(answer.error,
                  "The archive at " + node->Address() + " did not finish answering within 10 s");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
}

// One answer the size of a study's pixels is refused as it comes, not
// parsed whole.
TEST(ArchiveUnderAttack, AHugeAnswerIsRefusedUnread) {
    HostileArchive huge(HostileArchive::Behaviour::HugeAnswer);
    const auto node = ParseInlineNode(huge.Node());
    const QueryAnswer answer = ArchiveFor(*node, 30)->FindStudies({}, kMaxStudies);
    EXPECT_EQ(answer.error,
              "The archive at " + node->Address() + " sent an answer larger than 4 MB");
    EXPECT_TRUE(answer.studies.empty());
}

class EndlessWeb : public ::testing::Test {
  protected:
    static constexpr const char* kStudy = "1.2.3.4";
    static constexpr const char* kSeries = "1.2.3.4.1";
    EndlessWeb()
        : port_(testing_support::FreePort()),
          server_({"/usr/bin/python3",
                   (fs::path(__FILE__).parent_path() / "support" / "hostile_web.py").string(),
                   std::to_string(port_), kStudy, kSeries},
                  port_) {}
    std::unique_ptr<Archive> Client() const {
        return ArchiveFor(
            *ParseInlineNode("http://127.0.0.1:" + std::to_string(port_) + "/dicom-web"), 30);
    }
    int port_;
    testing_support::LocalServer server_;
    TempDir folder_;
};

TEST_F(EndlessWeb, AnImageListThatNeverEndsIsAnError) {
    std::vector<std::string> sops;
    EXPECT_EQ(Client()->FindImages(kStudy, kSeries, sops),
              "The archive at http://127.0.0.1:" + std::to_string(port_) +
                  "/dicom-web lists more than 50000 images for one series");
    EXPECT_EQ(sops.size(), kMaxImagesInSeries);
    EXPECT_LT(testing_support::PeakResidentMiB(), kMemoryCapMiB);
}

TEST_F(EndlessWeb, AnImageThatNeverEndsIsCutAtWhatItDeclares) {
    const GetOutcome got =
        Client()->Get(kStudy, kSeries, {}, {}, folder_.path().string(), {}, platform::StopToken());
    EXPECT_NE(got.error.find("sent an image larger than its header declares"), std::string::npos)
        << got.error;
    EXPECT_EQ(got.stored, 0);
    EXPECT_TRUE(fs::is_empty(folder_.path()));  // the part written went too
    EXPECT_LT(testing_support::PeakResidentMiB(), kMemoryCapMiB);
}

// Parts without end, empty or not DICOM, end the retrieve: an answer holds
// no more parts than images were asked for. An error page without end is
// read no further than a page.
TEST_F(EndlessWeb, AnswersWithoutEndEndTheRetrieve) {
    const std::string address = "http://127.0.0.1:" + std::to_string(port_) + "/dicom-web";
    const struct {
        const char* series;
        std::string error;
    } cases[] = {
        {"1.2.3.4.8", "The archive at " + address +
                          " sent more images than were asked for; the retrieve stopped"},
        {"1.2.3.4.9", "The archive at " + address + " sent an empty image; the retrieve stopped"},
        {"1.2.3.4.7",
         "The archive at " + address + " could not answer the retrieve (HTTP status 500)"},
    };
    for (const auto& c : cases) {
        const GetOutcome got = Client()->Get(kStudy, c.series, {}, {"1.2.3.4.5.6.7"},
                                             folder_.path().string(), {}, platform::StopToken());
        EXPECT_EQ(got.error, c.error) << c.series;
        EXPECT_EQ(got.stored, 0);
        EXPECT_TRUE(fs::is_empty(folder_.path()));
    }
}

// Our receive port while a move of series kSeries of study kStudy runs: the
// archive is ARCHIVE on 127.0.0.1, we are MOVER.
class ReceivePort : public ::testing::Test {
  protected:
    static constexpr const char* kStudy = "1.2.826.0.1.3680043.9.7433.5";
    static constexpr const char* kSeries = "1.2.826.0.1.3680043.9.7433.5.1";
    ReceivePort() : listening_(AddressesOf("127.0.0.1")) {
        node_ = *ParseInlineNode("ARCHIVE@127.0.0.1:104");
        node_.callingAe = "MOVER";
        node_.receivePort = testing_support::FreePort();
        listener_ = std::make_unique<StorageListener>(node_, 10, sink_, listening_);
        EXPECT_EQ(listener_->Start(), "");
    }
    ~ReceivePort() override {
        listener_->End();
        listening_.CutAll();
        listener_.reset();
    }
    std::string Image(const std::string& name, const std::string& series, const std::string& sop) {
        DicomFixture f = DicomFixture::Basic("Doe^Jane");
        f.With(0x0020, 0x000D, "UI", kStudy)
            .With(0x0020, 0x000E, "UI", series)
            .With(0x0008, 0x0018, "UI", sop);
        const std::string path = files_.File(name);
        testing_support::WriteDicom(path, f);
        return path;
    }
    // storescu as a third party (or as the archive): its exit status.
    // acseSeconds: how long it waits for the association to be accepted.
    int Send(const std::string& callingAe, const std::string& calledAe, const std::string& path,
             int acseSeconds = 30) {
        const std::string command = "storescu -q -ta " + std::to_string(acseSeconds) + " -aet " +
                                    callingAe + " -aec " + calledAe + " 127.0.0.1 " +
                                    std::to_string(node_.receivePort) + " " + path +
                                    " >/dev/null 2>&1";
        return std::system(command.c_str());
    }
    // A TCP connection to the receive port from source that sends nothing.
    int ConnectFrom(const char* source) const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &local.sin_addr);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(std::uint16_t(node_.receivePort));
        ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote), 0);
        return fd;
    }
    std::vector<std::string> Kept() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir folder_, files_;
    OnlineNode node_;
    ImageAdmission admission_{kStudy, kSeries, {}};
    std::function<void()> onImage_;
    platform::StopToken stop_;
    ImageSink sink_{folder_.path().string(), admission_, onImage_, stop_};
    CuttableTransport listening_;
    std::unique_ptr<StorageListener> listener_;
};

TEST_F(ReceivePort, OnlyTheArchiveCallingUsGetsImagesIn) {
    const std::string asked = Image("asked.dcm", kSeries, std::string(kSeries) + ".1");
    EXPECT_NE(Send("INTRUDER", "MOVER", asked), 0);   // another caller
    EXPECT_NE(Send("ARCHIVE", "SOMEONE", asked), 0);  // calling someone else
    EXPECT_TRUE(Kept().empty());
    EXPECT_EQ(Send("ARCHIVE", "MOVER", asked), 0);
    EXPECT_EQ(Kept(), std::vector<std::string>{std::string(kSeries) + ".1.dcm"});
}

// An image that comes twice (a forger using the archive's AE title first,
// say) is kept in neither copy: the first arrival never wins, and the series
// lacks the image until it is retrieved again.
TEST_F(ReceivePort, ImagesNotAskedForOrSentTwiceAreRefusedAndCounted) {
    const std::string asked = Image("asked.dcm", kSeries, std::string(kSeries) + ".1");
    const std::string second = Image("second.dcm", kSeries, std::string(kSeries) + ".2");
    EXPECT_EQ(Send("ARCHIVE", "MOVER", asked), 0);
    EXPECT_EQ(Send("ARCHIVE", "MOVER", second), 0);
    const std::string rewritten = Image("again.dcm", kSeries, std::string(kSeries) + ".1");
    Send("ARCHIVE", "MOVER", rewritten);  // the same UID with other pixels
    Send("ARCHIVE", "MOVER", rewritten);  // and a third time
    Send("ARCHIVE", "MOVER", Image("other.dcm", "1.2.3.999", "1.2.3.999.1"));
    EXPECT_EQ(Kept(), std::vector<std::string>{std::string(kSeries) + ".2.dcm"});
    EXPECT_EQ(admission_.refused(), 3);
    EXPECT_EQ(sink_.stored(), 1);
}

// A connection from another address is shut at once; one from the archive's
// is cut when the move ends, however long its peer would keep it.
TEST_F(ReceivePort, StrangersAreTurnedAwayAndLingerersCut) {
    // Closed by the other side within 5 s: read answers end of stream.
    auto closedSoon = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) return false;
        char byte;
        return ::read(fd, &byte, 1) <= 0;
    };
    const int stranger = ConnectFrom("127.0.0.2");
    EXPECT_TRUE(closedSoon(stranger));
    ::close(stranger);
    EXPECT_EQ(listening_.turnedAway(), 1);

    const int lingerer = ConnectFrom("127.0.0.1");
    pollfd p{lingerer, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 300), 0);  // kept while the move runs
    listener_->End();
    listening_.CutAll();
    EXPECT_TRUE(closedSoon(lingerer));
    ::close(lingerer);
}

// Neither a connection that never asks for an association nor an
// association that sends nothing holds the archive's images up: the first
// is dropped after a few seconds, the second is served beside them. The
// listener waits 10 s for a command.
TEST_F(ReceivePort, IdleCallersHoldNoImageUp) {
    const int silent = ConnectFrom("127.0.0.1");
    DcmSCU idle;
    idle.setAETitle("ARCHIVE");
    idle.setPeerAETitle("MOVER");
    idle.setPeerHostName("127.0.0.1");
    idle.setPeerPort(Uint16(node_.receivePort));
    idle.setACSETimeout(7);  // longer than a silent connection is kept, shorter than 10 s
    idle.addPresentationContext(UID_VerificationSOPClass, PlainSyntaxes());
    ASSERT_TRUE(idle.initNetwork().good());
    ASSERT_TRUE(idle.negotiateAssociation().good());
    const std::string asked = Image("asked.dcm", kSeries, std::string(kSeries) + ".1");
    EXPECT_EQ(Send("ARCHIVE", "MOVER", asked, 5), 0);
    EXPECT_EQ(Kept(), std::vector<std::string>{std::string(kSeries) + ".1.dcm"});
    ::close(silent);
}

// An archive that sends image after image not asked for is stopped once a
// few more came than were asked for: the retrieve does not go on for ever.
TEST(ImageSink, TakesNoMoreImagesThanWereAskedFor) {
    TempDir folder;
    ImageAdmission admission("1.2.3", "1.2.3.1", {"1.2.3.1.1"});
    const std::function<void()> onImage;
    const platform::StopToken stop;
    ImageSink sink(folder.path().string(), admission, onImage, stop);
    CutReason why;
    const std::function<bool()> cut = why.For(sink, stop);
    for (std::size_t n = 0; n < admission.MostArrivals(); ++n) {
        const std::string staged = sink.Stage();
        ASSERT_NE(staged, "");
        sink.Take(staged);  // not DICOM: refused
    }
    EXPECT_FALSE(cut());
    EXPECT_EQ(sink.Stage(), "");
    EXPECT_TRUE(cut());
    const OnlineNode node = *ParseInlineNode("ARCHIVE@127.0.0.1:104");
    EXPECT_EQ(why.Sentence(node),
              "The archive at " + node.Address() +
                  " sent more images than were asked for; the retrieve stopped");
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(ImageAdmission, OnlyAskedImagesOfTheStudyAndSeriesOnce) {
    ImageAdmission listed("1.2.3", "1.2.3.1", {"1.2.3.1.1", "1.2.3.1.2"});
    const auto image = [](const char* sop, const char* study, const char* series) {
        return FileIdentity{sop, study, series, 0, true};
    };
    using V = ImageAdmission::Verdict;
    EXPECT_EQ(listed.Judge(image("1.2.3.1.1", "1.2.3", "1.2.3.1")), V::Admit);
    EXPECT_EQ(listed.Judge(image("1.2.3.1.1", "1.2.3", "1.2.3.1")), V::SentTwice);
    EXPECT_EQ(listed.Judge(image("1.2.3.1.9", "1.2.3", "1.2.3.1")), V::NotAsked);
    EXPECT_EQ(listed.Judge(image("1.2.3.1.2", "1.2.3", "1.2.3.2")), V::NotAsked);
    EXPECT_EQ(listed.Judge(image("1.2.3.1.2", "9.9", "1.2.3.1")), V::NotAsked);
    EXPECT_EQ(listed.Judge(image("../x", "1.2.3", "1.2.3.1")), V::NotAsked);
    FileIdentity cut = image("1.2.3.1.2", "1.2.3", "1.2.3.1");
    cut.complete = false;
    EXPECT_EQ(listed.Judge(cut), V::NotAsked);
    EXPECT_EQ(listed.refused(), 6);
    ImageAdmission whole("1.2.3", "1.2.3.1", {});
    EXPECT_EQ(whole.Judge(image("1.2.3.1.7", "1.2.3", "1.2.3.1")), V::Admit);
}

}  // namespace
