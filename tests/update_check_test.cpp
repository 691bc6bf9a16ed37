#include "update/update_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "catalogue/corvane_messages.h"
#include "core/message_queue.h"
#include "core/scripted_prompts.h"
#include "support/local_server.h"
#include "support/temp_dir.h"
#include "update/update_settings.h"
#include "update/version_list.h"

using namespace corvane;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

TEST(VersionList, WidthOfLineOneCutsTheOthers) {
    struct Case {
        std::vector<std::string> lines;
        version::Version expected;
    };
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
    const update::UpdateSettings defaults = update::LoadUpdateSettings(dir.File("none.ini"));
    EXPECT_EQ(defaults.webServer, "http://updates.corvane.example");
    EXPECT_EQ(defaults.ftpUser, "");
    EXPECT_EQ(defaults.ftpPassword, "");
    std::ofstream(dir.File("u.ini")) << "[update]\nweb_server = http://127.0.0.1:81/\nftp_user=u\n";
    const update::UpdateSettings read = update::LoadUpdateSettings(dir.File("u.ini"));
    EXPECT_EQ(read.webServer, "http://127.0.0.1:81");
    EXPECT_EQ(read.ftpUser, "u");
    EXPECT_EQ(read.ftpServer, "ftp://files.corvane.example");
}

// An update web server on 127.0.0.1 and an update.ini naming it, in a
// folder that is the current directory while the check runs.
class UpdateCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::create_directories(dir_.path() / "site/products/cv/doc/updates/latest");
    }
    void TearDown() override { fs::current_path(previous_); }

    void ServeList(const std::string& text) {
        std::ofstream(dir_.path() / "site/products/cv/doc/updates/latest/verFennup.txt") << text;
    }
    void PointAt(const std::string& url) {
        std::ofstream(dir_.path() / "update.ini") << "[update]\nweb_server = " << url << "\n";
        fs::current_path(dir_.path());
    }
    // Runs the check; answers whether 1135 came within the wait.
    bool Check(version::Version installed) {
        request_.installed = installed;
        request_.notifyWindow = window_.handle();
        request_.prompts = &prompts_;
        UpdateCheckThread(&request_);
        const auto message = window_.TakeFor(std::chrono::milliseconds(200));
        return message && message->number == kMsgUpdateChecked;
    }

    TempDir dir_;
    fs::path previous_;
    platform::MessageQueue window_;
    platform::ScriptedPrompts prompts_;
    UpdateRequest request_;
};

TEST_F(UpdateCheck, NewerVersionOnTheServer) {
    ServeList("Major: 1\nMinor: 1\nBuild: 7\n");
    testing_support::HttpServer server((dir_.path() / "site").string());
    PointAt(server.Url());
    ASSERT_TRUE(Check({1, 1, 6}));
    EXPECT_EQ(request_.latest, (version::Version{1, 1, 7}));
    EXPECT_TRUE(prompts_.Messages().empty());
}

TEST_F(UpdateCheck, ShortListGivesNothing) {
    ServeList("Major: 1\nMinor: 1\n");
    testing_support::HttpServer server((dir_.path() / "site").string());
    PointAt(server.Url());
    EXPECT_FALSE(Check({1, 1, 6}));
    EXPECT_TRUE(prompts_.Messages().empty());
}

TEST_F(UpdateCheck, MissingListIsTheServerNotBeingAvailable) {
    testing_support::HttpServer server((dir_.path() / "site").string());  // no list: 404
    PointAt(server.Url());
    ASSERT_TRUE(Check({1, 1, 6}));
    EXPECT_EQ(request_.latest, (version::Version{1, 1, 6}));
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{kServerUnavailable});
}

TEST_F(UpdateCheck, ServerDown) {
    PointAt("http://127.0.0.1:" + std::to_string(testing_support::FreePort()));
    ASSERT_TRUE(Check({1, 1, 6}));
    EXPECT_EQ(request_.latest, (version::Version{1, 1, 6}));
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{kServerUnavailable});
}

}  // namespace
