/*
 * Tests the update check and the pieces it uses: reading version lists and update.ini, a fixture
 * that serves a temporary site over HttpServer and runs StartUpdateCheckJob against it, and the
 * download, URL and HTTP limits of the platform layer. The fixture's helpers rewrite files in one
 * served folder, so each case in a loop can change the list or the signed release without
 * restarting the server.
 */
#include "corvane/update/update_check.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/update/release_manifest.h"
#include "common/update/update_settings.h"
#include "common/update/verification.h"
#include "common/update/version_list.h"
#include "corvane/messages/user_messages.h"
#include "platform/core/message_queue.h"
#include "platform/core/scripted_prompts.h"
#include "platform/net/http_client.h"
#include "tests/support/local_server.h"
#include "tests/support/signing_key.h"
#include "tests/support/temp_dir.h"

using namespace corvane;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

TEST(VersionList, WidthOfLineOneCutsTheOthers) {
    struct Case {
        std::vector<std::string> lines;
        version::Version expected;
    };
    // "Minor: 123" reads as 23 while "Minor: 12" reads as 12; a value that is not a number reads
    // as 0, and so does a missing line.
    const Case cases[] = {
        {{"Major: 1", "Minor: 1", "Build: 7"}, {1, 1, 7}},
        {{"Major: 1", "Minor: 12", "Build: 7"}, {1, 12, 7}},
        {{"Major: 1", "Minor: 123", "Build: 7"}, {1, 23, 7}},
        {{"Major: 1", "Minor:x", "Build: 7"}, {1, 0, 7}},
        {{"Major: 1"}, {1, 0, 0}},
        {{}, {0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(update::ReadVersionList(c.lines), c.expected);
}

TEST(UpdateSettings, FileValuesOrTheShippedHostsWithoutPassword) {
    TempDir dir;
    // With no file the shipped hosts are used, no FTP user or password is set, the keys are just
    // the ones passed in and error stays empty.
    const update::UpdateSettings defaults =
        update::LoadUpdateSettings(dir.File("none.ini"), {"built-in"});
    EXPECT_EQ(defaults.webServer, "https://updates.corvane.org");
    EXPECT_EQ(defaults.ftpUser, "");
    EXPECT_EQ(defaults.ftpPassword, "");
    EXPECT_EQ(defaults.publicKeys, std::vector<std::string>{"built-in"});
    EXPECT_EQ(defaults.error, "");
    // The web server's trailing slash is dropped, ftp_server is absent from the file and keeps its
    // default, and the comma list of public keys is split and trimmed.
    std::ofstream(dir.File("u.ini"))
        << "[update]\nweb_server = http://127.0.0.1:81/\nftp_user=u\npublic_key = a, b\n";
    const update::UpdateSettings read = update::LoadUpdateSettings(dir.File("u.ini"), {"built-in"});
    EXPECT_EQ(read.webServer, "http://127.0.0.1:81");
    EXPECT_EQ(read.ftpUser, "u");
    EXPECT_EQ(read.ftpServer, "https://downloads.corvane.org");
    // The file adds keys; it never takes the built-in one away.
    EXPECT_EQ(read.publicKeys, (std::vector<std::string>{"built-in", "a", "b"}));
    // The shipped file names no secret and is readable by every user.
    const auto shipped = fs::read_symlink("/proc/self/exe").parent_path() / "update.ini";
    // Reads the update.ini shipped beside the test binary, found through /proc/self/exe.
    const update::UpdateSettings ours = update::LoadUpdateSettings(shipped.string(), {});
    EXPECT_EQ(ours.ftpPassword, "");
    EXPECT_EQ(ours.webServer.rfind("https://", 0), 0u);
    EXPECT_NE(fs::status(shipped).permissions() & fs::perms::others_read, fs::perms::none);
    EXPECT_FALSE(update::BuiltInReleaseKeys().empty()) << "this build has no release key";
}

TEST(UpdateSettings, AFileThatCannotBeReadIsAnError) {
    TempDir dir;
    fs::create_directory(dir.File("update.ini"));  // unreadable even to root
    const update::UpdateSettings settings = update::LoadUpdateSettings(dir.File("update.ini"));
    EXPECT_EQ(settings.error, "Cannot read " + dir.File("update.ini") +
                                  " (Is a directory); ask whoever installed Corvane to make it "
                                  "readable");
}

// An update web server on 127.0.0.1 and an update.ini naming it, in the
// program folder of the check.
class UpdateCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir_.path() / "site/products/cv/doc/updates/latest");
    }

    void ServeList(const std::string& text) {
        // Each call truncates and rewrites the list, so a loop case replaces the one before it.
        std::ofstream(dir_.path() / "site/products/cv/doc/updates/latest/verFennup.txt") << text;
    }
    void PublishRelease(version::Version v, std::int64_t expiresIn = 3600) {
        update::ReleaseManifest release;
        release.version = v;
        // expires is an absolute time, now plus expiresIn seconds, so a negative value gives a
        // release that has already expired.
        release.expires = std::time(nullptr) + expiresIn;
        release.files = {{"/cv/Corvane", "Corvane", 3, update::FileSha256("/dev/null")}};
        const std::string json = update::FormatReleaseManifest(release);
        const fs::path folder = dir_.path() / "site/products/cv/doc/updates/latest";
        std::ofstream(folder / "release.json") << json;
        // The signature covers the exact JSON text written beside it and is made with the test's
        // own key_.
        std::ofstream(folder / "release.json.sig") << key_.Sign(json);
    }
    void PointAt(const std::string& url) {
        std::ofstream(dir_.path() / "update.ini") << "[update]\nweb_server = " << url << "\n";
        // Making dir_ the program folder is what makes the check read the update.ini written here.
        request_.programFolder = dir_.path().string();
    }
    // Runs the check; answers whether 1135 came within the wait.
    bool Check(version::Version installed) {
        request_.installed = installed;
        request_.notifyWindow = window_.handle();
        request_.prompts = &prompts_;
        // Wait blocks until the job ends, and the queue then has up to 200 ms to deliver a
        // message; only kMsgUpdateChecked counts, so any other message or none gives false.
        StartUpdateCheckJob(request_)->Wait();
        const auto message = window_.TakeFor(std::chrono::milliseconds(200));
        return message && message->number == kMsgUpdateChecked;
    }

    TempDir dir_;
    platform::MessageQueue window_;
    platform::ScriptedPrompts prompts_;
    // WithoutKeys leaves releaseKeys empty, so the plain version list decides until a test sets
    // keys.
    UpdateRequest request_ = WithoutKeys();
    testing_support::SigningKey key_;

  private:
    // The plain version list, as a build without a release key reads it.
    static UpdateRequest WithoutKeys() {
        UpdateRequest request;
        request.releaseKeys.clear();
        return request;
    }
};

TEST_F(UpdateCheck, NewerVersionOnTheServer) {
    ServeList("Major: 1\nMinor: 1\nBuild: 7\n");
    testing_support::HttpServer server((dir_.path() / "site").string());
    PointAt(server.Url());
    // A list at 1.1.7 against installed 1.1.6 sets latest to 1.1.7 without prompting the user.
    ASSERT_TRUE(Check({1, 1, 6}));
    EXPECT_EQ(request_.latest, (version::Version{1, 1, 7}));
    EXPECT_TRUE(prompts_.Messages().empty());
}

TEST_F(UpdateCheck, ShortListGivesNothing) {
    ServeList("Major: 1\nMinor: 1\n");
    testing_support::HttpServer server((dir_.path() / "site").string());
    PointAt(server.Url());
    // Without the Build line the check posts no message at all.
    EXPECT_FALSE(Check({1, 1, 6}));
    EXPECT_TRUE(prompts_.Messages().empty());
}

TEST_F(UpdateCheck, MissingListIsTheServerNotBeingAvailable) {
    testing_support::HttpServer server((dir_.path() / "site").string());  // no list: 404
    PointAt(server.Url());
    ASSERT_TRUE(Check({1, 1, 6}));
    // A 404 leaves latest at the installed version and shows the user one server-unavailable
    // message, the same as a server that is not running.
    EXPECT_EQ(request_.latest, (version::Version{1, 1, 6}));
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{kServerUnavailable});
}

TEST_F(UpdateCheck, ServerDown) {
    // No server is started on this port, so the connection itself fails.
    PointAt("http://127.0.0.1:" + std::to_string(testing_support::FreePort()));
    ASSERT_TRUE(Check({1, 1, 6}));
    EXPECT_EQ(request_.latest, (version::Version{1, 1, 6}));
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{kServerUnavailable});
}

TEST_F(UpdateCheck, WithAKeyTheSignedReleaseDecidesWhateverTheListSays) {
    testing_support::HttpServer server((dir_.path() / "site").string());
    PointAt(server.Url());
    request_.releaseKeys = {key_.Public()};
    // The list is ignored whether it is lower, empty or higher, and latest follows the signed
    // release. A release that has already expired, or one valid 91 days ahead, leaves latest at
    // the installed version and sets a problem whose beginning is checked.
    const struct {
        const char* list;
        version::Version release;
        std::int64_t expiresIn;
        version::Version latest;
        std::string problem;  // a leading part of it
    } cases[] = {
        {"Build: 6\n", {1, 1, 7}, 3600, {1, 1, 7}, ""},  // a list held back
        {"", {1, 1, 7}, 3600, {1, 1, 7}, ""},            // a list cut short
        {"Build: 9\n", {1, 1, 6}, 3600, {1, 1, 6}, ""},  // a forged list
        {"Build: 7\n", {1, 1, 7}, -60, {1, 1, 6}, "The update's release file expired on"},
        {"Build: 7\n",
         {1, 1, 7},
         91 * 86400,
         {1, 1, 6},
         "The update's release file is valid until"},
    };
    for (const auto& c : cases) {
        ServeList(std::string("Major: 1\nMinor: 1\n") + c.list);
        PublishRelease(c.release, c.expiresIn);
        ASSERT_TRUE(Check({1, 1, 6})) << c.list;
        EXPECT_EQ(request_.latest, c.latest) << c.list;
        // The problem is checked both by its leading text and by whether it is empty, so a case
        // that expects none fails on any problem.
        EXPECT_EQ(request_.problem.substr(0, c.problem.size()), c.problem) << c.list;
        EXPECT_EQ(request_.problem.empty(), c.problem.empty()) << c.list;
    }
}

// update.ini there but unreadable (a folder, where open succeeds but read
// fails; a link that loops, where open fails with ELOOP, not ENOENT): a
// problem the user is told, never the defaults.
TEST_F(UpdateCheck, AnUnreadableUpdateIniIsAProblemNotAnUpdate) {
    const fs::path ini = dir_.path() / "update.ini";
    for (const bool loop : {false, true}) {
        fs::remove_all(ini);
        if (loop) {
            // A link that points at itself, so opening it loops.
            fs::create_symlink(ini, ini);
        } else {
            fs::create_directory(ini);
        }
        // A default request replaces the last iteration's, so latest and problem start afresh; no
        // update.ini is written, so the folder or the link is what the check finds.
        request_ = UpdateRequest{};
        request_.programFolder = dir_.path().string();
        ASSERT_TRUE(Check({1, 1, 6}));
        EXPECT_EQ(request_.latest, (version::Version{1, 1, 6})) << loop;
        EXPECT_EQ(request_.problem.rfind("Cannot read " + ini.string(), 0), 0u)
            << loop << ": " << request_.problem;
    }
}

TEST(FtpDownload, TakesAtMostTheTimeItsSizeAllows) {
    EXPECT_EQ(platform::DownloadSeconds(0), 60);
    EXPECT_EQ(platform::DownloadSeconds(64 << 20), 1024);  // 64 MiB at 64 KiB/s
    // A server that sends two bytes a second, for ever if let.
    const int port = testing_support::FreePort();
    testing_support::LocalServer trickle(
        {"/usr/bin/python3",
         (fs::path(__FILE__).parent_path() / "support" / "hostile_web.py").string(),
         std::to_string(port), "1.2", "1.2.3"},
        port);
    TempDir dir;
    // The final 2 is a limit of two seconds, as the expected message shows; without it the
    // trickling server would keep the download going.
    EXPECT_EQ(platform::FtpDownload("http://127.0.0.1:" + std::to_string(port) + "/slow", "", "",
                                    dir.File("update.bin"), 1000000, nullptr, {}, 2),
              "the download took longer than 2 s and was stopped");
}

TEST(UrlWithPath, AListPathOnlyEverBecomesThePathOfTheConfiguredServer) {
    const std::string base = "ftp://files.example";
    const struct {
        const char* path;
        const char* url;  // empty: refused
    } cases[] = {
        {"/cv/1.1.7/Corvane", "ftp://files.example/cv/1.1.7/Corvane"},
        {"TVerSvr.dll", "ftp://files.example/TVerSvr.dll"},
        {"/cv/a b%c", "ftp://files.example/cv/a%20b%25c"},
        {"/cv/M\xC3\xBCller", "ftp://files.example/cv/M%C3%BCller"},
        {"@127.0.0.1:12435/cv/x", ""},
        {"127.0.0.1:12435/cv/x", ""},
        {"/cv/x@evil", ""},
        {"/cv/x?user=y", ""},
        {"/cv/x#y", ""},
        {"/cv/x\ny", ""},
        {"/cv/../../etc/passwd", ""},
        {"/cv/..", ""},
    };
    // A path only ever becomes the path of the base URL, with spaces, percent signs and non-ASCII
    // bytes percent-encoded. A path that could name another host or user, add a query, fragment or
    // line break, or climb with ".." gives no URL, which value_or turns into the empty expected
    // text.
    for (const auto& c : cases) {
        const std::optional<std::string> url = platform::UrlWithPath(base, c.path);
        EXPECT_EQ(url.value_or(""), c.url) << c.path;
    }
}

// Answers every request with an endless body and no Content-Length.
class EndlessHttpServer {
  public:
    // The thread starts in the initializer list; listener_ and sent_ are declared before thread_,
    // so both exist before Serve runs.
    EndlessHttpServer() : thread_([this] { Serve(); }) {}
    // Shutting the listening socket down makes an accept that is still waiting return, so join
    // does not block when no client came.
    ~EndlessHttpServer() {
        ::shutdown(listener_.fd(), SHUT_RDWR);
        thread_.join();
    }
    std::string Url() const {
        return "http://127.0.0.1:" + std::to_string(listener_.port()) + "/list.txt";
    }
    std::uint64_t sent() const { return sent_; }

  private:
    void Serve() {
        const int peer = ::accept(listener_.fd(), nullptr, nullptr);
        if (peer < 0) return;
        char request[4096];
        (void)::recv(peer, request, sizeof request, 0);
        // HTTP/1.0 without Content-Length means the body ends only when the connection closes.
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
        ::send(peer, head.data(), head.size(), MSG_NOSIGNAL);
        const std::string chunk(1 << 16, 'x');
        // 200 MB at the most, until the client hangs up.
        while (sent_ < (std::uint64_t(200) << 20)) {
            const ssize_t wrote = ::send(peer, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (wrote <= 0) break;
            sent_ += std::uint64_t(wrote);
        }
        ::close(peer);
    }

    const testing_support::LoopbackListener listener_;
    std::atomic<std::uint64_t> sent_{0};
    std::thread thread_;
};

long PeakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is the peak resident size in kilobytes, and it never falls.
    return usage.ru_maxrss;
}

TEST(HttpGetText, AnAnswerWithoutLengthIsCutAtOneMebibyte) {
    EndlessHttpServer server;
    const long before = PeakKilobytes();
    const platform::HttpAnswer answer = platform::HttpGetText(server.Url());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, "the answer is longer than 1 MiB");
    EXPECT_TRUE(answer.body.empty());
    // A peak rise under 8 MiB and under 16 MiB sent show that the client neither stored nor read
    // the stream far past its 1 MiB cap.
    EXPECT_LT(PeakKilobytes() - before, 8 * 1024);
    EXPECT_LT(server.sent(), std::uint64_t(16) << 20);
}

}  // namespace
