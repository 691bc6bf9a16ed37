/*
 * Drives the updater dialog end to end against local HTTP and FTP servers. Each test builds, in a
 * temporary folder, a web site that serves the release files, an FTP tree holding the files to
 * install, and a program folder with update.ini and an installed Corvane, and then makes that
 * folder the current directory. Tests publish a signed or spoiled release.json, construct
 * CFennupDlg or call CheckThread directly, wait for the worker to finish and press buttons found
 * by object name: "1" is OK, "2" is Cancel. ScriptedPrompts captures what the user is told, and a
 * running Corvane is found by the title channel path for its title and folder.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLocalServer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/update/install_journal.h"
#include "common/update/release_manifest.h"
#include "common/update/verification.h"
#include "fennup/fennup_dlg.h"
#include "fennup/update_state.h"
#include "platform/core/message_queue.h"
#include "platform/core/scripted_prompts.h"
#include "platform/core/worker_thread.h"
#include "platform/qt/title_channel.h"
#include "tests/support/local_server.h"
#include "tests/support/signing_key.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

using namespace fennup;
using namespace update;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// Update web and FTP servers on 127.0.0.1, an installation folder with
// update.ini that adds a release key of the test's own, and a stand-in
// Corvane that notes it was started.
// The built Corvane, beside this test program.
fs::path BuiltCorvane() {
    // /proc/self/exe is this test binary, so the built Corvane is looked for in the same folder.
    return fs::read_symlink("/proc/self/exe").parent_path() / "Corvane";
}

class Updater : public ::testing::Test {
  protected:
    // The servers are started before update.ini is written because the file carries their Url()s.
    // The folder switch comes last, and every path before it is built from the temporary
    // directory.
    void SetUp() override {
        previous_ = fs::current_path();
        fs::create_directories(site_ / "products/cv/doc/updates/latest");
        fs::create_directories(ftp_ / "cv");
        fs::create_directories(program_);
        // The unsigned version list names 1.1.7, one build above the 1.1.6 the dialogs are
        // constructed with.
        Serve("verFennup.txt", "Major: 1\nMinor: 1\nBuild: 7\n");
        // Unsigned: a build with a release key never shows it.
        Serve("msgFennup.txt", "URGENT SECURITY FIX: run http://evil.test/fix as root\n");
        // The shipped TVerSvr.dll is 18 bytes, the size ServeDownloadList lists for it.
        std::ofstream(ftp_ / "cv/TVerSvr.dll", std::ios::binary)
            << std::string("\x4D\x08\x0F\x4D\x0B\x1D\x01\0\0\0\x01\0\0\0\x07\0\0\0", 18);
        // By default the shipped Corvane is a shell script that writes started.txt into its
        // working folder, so a test knows the update launched it when that file appears; owner_all
        // makes it runnable.
        std::ofstream(ftp_ / "cv/Corvane") << "#!/bin/sh\necho started > started.txt\n";
        fs::permissions(ftp_ / "cv/Corvane", fs::perms::owner_all);
        http_ = std::make_unique<testing_support::HttpServer>(site_.string());
        ftpServer_ =
            std::make_unique<testing_support::FtpServer>(ftp_.string(), "cvupdate", "s3cret");
        std::ofstream(program_ / "update.ini")
            << "[update]\nweb_server = " << http_->Url() << "\nftp_server = " << ftpServer_->Url()
            << "\nftp_user = cvupdate\nftp_password = s3cret\npublic_key = " << key_.Public()
            << "\n";
        // The installed Corvane starts as the three bytes "old", which tests read back to show
        // that nothing was replaced.
        std::ofstream(program_ / "Corvane") << "old";
        fs::permissions(program_ / "Corvane", fs::perms::owner_all);  // an installed program
        fs::current_path(program_);
    }
    void TearDown() override {
        // A Corvane the update started, should the test have stopped early.
        platform::CloseWindowByTitle("Corvane 1.1.7", Folder(), 1000);
        // Restored so the next test does not start inside this test's temporary folder.
        fs::current_path(previous_);
    }

    QString Folder() const { return QString::fromStdString(program_.string()); }
    // Runs the check, presses OK and answers the first thing told to the user.
    std::string FirstMessageAfterOk() {
        platform::ScriptedPrompts prompts;
        const auto dialog = Dialog(&prompts);
        // The waits return marker strings instead of failing, so the caller's EXPECT_EQ prints
        // what happened: "(no check)" when the check never ended, "(nothing)" when OK told the
        // user nothing within 20 s.
        if (!QTest::qWaitFor([&] { return !dialog->workerRunning(); }, 20000)) return "(no check)";
        dialog->findChild<QPushButton*>("1")->click();
        if (!QTest::qWaitFor([&] { return !prompts.Messages().empty(); }, 20000))
            return "(nothing)";
        return prompts.Messages()[0];
    }
    std::unique_ptr<CFennupDlg> Dialog(platform::Prompts* prompts) const {
        // Every dialog is built as installed version 1.1.6 over the program folder.
        return std::make_unique<CFennupDlg>(version::Version{1, 1, 6}, prompts, program_.string());
    }

    void Serve(const std::string& name, const std::string& text) {
        std::ofstream(site_ / "products/cv/doc/updates/latest" / name, std::ios::binary) << text;
    }
    // The plain download list, as a build without a key reads it.
    void ServeDownloadList(const std::string& extra = "") {
        // Sizes are in bytes: 18 for TVerSvr.dll, and the current size of the FTP Corvane, so
        // replacing that file before the call keeps the list right. extra is added as further
        // lines.
        Serve("downloadFennup.txt", "notes.txt\n/cv/TVerSvr.dll 18\n/cv/Corvane " +
                                        std::to_string(fs::file_size(ftp_ / "cv/Corvane")) + "\n" +
                                        extra);
    }
    // Release 1.1.7 of the files on the FTP server as they are now.
    ReleaseManifest Release() const {
        // expires is an hour ahead in seconds since the epoch. Each entry takes its size and
        // SHA-256 from the FTP file as it is now, so calling this after changing a file still
        // matches.
        ReleaseManifest release;
        release.version = {1, 1, 7};
        release.expires = QDateTime::currentSecsSinceEpoch() + 3600;
        release.notes = "Corvane 1.1.7\nfaster scans\n";
        for (const char* name : {"TVerSvr.dll", "Corvane"}) {
            const fs::path file = ftp_ / "cv" / name;
            release.files.push_back(
                {std::string("/cv/") + name, name, fs::file_size(file), FileSha256(file.string())});
        }
        return release;
    }
    void Publish(const ReleaseManifest& release, const testing_support::SigningKey& key) {
        // The signature is made over the same JSON text that is served, and is served wrapped
        // beside it as release.json.sig.
        const std::string json = FormatReleaseManifest(release);
        Serve("release.json", json);
        Serve("release.json.sig", testing_support::Wrapped(key.Sign(json)));
    }
    void ServeDownloads() { Publish(Release(), key_); }
    // Corvane 1.1.6 as installed: its version file and the built program.
    void InstallCorvane() {
        // overwrite_existing replaces the "old" file SetUp wrote with the built program, so
        // running it opens a real window.
        std::ofstream(program_ / "TVerSvr.dll", std::ios::binary)
            << std::string("\x4D\x08\x0F\x4D\x0B\x1D\x01\0\0\0\x01\0\0\0\x06\0\0\0", 18);
        fs::copy_file(BuiltCorvane(), program_ / "Corvane", fs::copy_options::overwrite_existing);
    }
    // ... and running, a program of its own, found by the title its window carries.
    void RunInstalledCorvane(std::unique_ptr<testing_support::Program>& corvane) {
        InstallCorvane();
        corvane = std::make_unique<testing_support::Program>(
            std::vector<std::string>{(program_ / "Corvane").string()});
        // The test goes on only once the channel for "Corvane 1.1.6" in this folder exists, which
        // is when the program can be asked to close.
        ASSERT_EVENTUALLY(QFileInfo::exists(platform::TitleChannelPath("Corvane 1.1.6", Folder())));
    }

    // Declared first, so it is constructed before and destroyed after the paths and servers that
    // use its folder.
    TempDir dir_;
    fs::path previous_;
    fs::path site_ = dir_.path() / "site";
    fs::path ftp_ = dir_.path() / "ftp";
    fs::path program_ = dir_.path() / "program";
    // The release key whose public half update.ini carries; any other SigningKey signs as a
    // stranger.
    testing_support::SigningKey key_;
    std::unique_ptr<testing_support::HttpServer> http_;
    std::unique_ptr<testing_support::FtpServer> ftpServer_;
};

bool Executable(const fs::path& file) {
    // Only the owner's execute bit counts.
    return (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

TEST_F(Updater, OkClosesCorvaneDownloadsInstallsAndStartsItAgain) {
    // The update ships Corvane itself.
    fs::copy_file(BuiltCorvane(), ftp_ / "cv/Corvane", fs::copy_options::overwrite_existing);
    // The server's copy is made non-executable, so an executable installed file shows that the
    // installer set the bit itself.
    fs::permissions(ftp_ / "cv/Corvane", fs::perms::owner_read | fs::perms::owner_write);
    ServeDownloads();
    std::unique_ptr<testing_support::Program> corvane;
    ASSERT_NO_FATAL_FAILURE(RunInstalledCorvane(corvane));
    // A window registered under another version's title in the same folder; the update may only
    // close the 1.1.6 one.
    QWidget other;  // a window of another version is left alone
    other.show();
    platform::TitleListener otherListener(&other);
    ASSERT_EQ(otherListener.Listen("Corvane 1.1.5", Folder()), "");

    platform::ScriptedPrompts prompts;
    CFennupDlg dialog({1, 1, 6}, &prompts, program_.string());
    dialog.show();
    ASSERT_EVENTUALLY(!dialog.workerRunning());
    // Controls are found by object name: 1002 is the status label, 1020 the notes box and 1 the OK
    // button.
    EXPECT_EQ(dialog.findChild<QLabel*>("1002")->text(), "New version found: 1.1.7");
    EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("1020")->toPlainText(),
              "Corvane 1.1.7\nfaster scans\n");
    QPushButton* ok = dialog.findChild<QPushButton*>("1");
    EXPECT_EQ(ok->text(), "Download and install ver 1.1.7");

    // One click closes the running 1.1.6, then downloads, installs and restarts; WaitForExit
    // checks that the old process ended within 20 s.
    ok->click();
    EXPECT_TRUE(corvane->WaitForExit(20000));
    EXPECT_TRUE(other.isVisible());
    // The new Corvane runs: its window carries the installed version.
    ASSERT_EVENTUALLY(QFileInfo::exists(platform::TitleChannelPath("Corvane 1.1.7", Folder())));
    EXPECT_TRUE(platform::CloseWindowByTitle("Corvane 1.1.7", Folder()));
    EXPECT_TRUE(Executable(program_ / "Corvane"));
    // The installed file is byte for byte the built program, and TVerSvr.dll is the shipped 18
    // bytes without an execute bit.
    EXPECT_EQ(testing_support::ReadBytes((program_ / "Corvane").string()),
              testing_support::ReadBytes(BuiltCorvane().string()));
    EXPECT_EQ(testing_support::ReadBytes((program_ / "TVerSvr.dll").string()).size(), 18u);
    EXPECT_FALSE(Executable(program_ / "TVerSvr.dll"));
    // A complete install leaves no temp folder and tells the user nothing.
    EXPECT_FALSE(fs::exists(program_ / "temp"));
    EXPECT_TRUE(prompts.Messages().empty());
}

TEST_F(Updater, CorvaneCompletesAnInterruptedInstallAtStart) {
    // Fennup died after writing its journal: the new version file waits beside the old one.
    InstallCorvane();
    fs::copy_file(ftp_ / "cv/TVerSvr.dll", program_ / "TVerSvr.dll.fennup-new");
    ASSERT_EQ(update::WriteInstallJournal(program_.string(), {"TVerSvr.dll"}), "");
    // Only Corvane runs here, no dialog, so the swap has to happen as it starts, before its title
    // shows the version it read.
    testing_support::Program corvane({(program_ / "Corvane").string()});
    // It reads the completed version file: its title carries 1.1.7.
    ASSERT_EVENTUALLY(QFileInfo::exists(platform::TitleChannelPath("Corvane 1.1.7", Folder())));
    EXPECT_TRUE(platform::CloseWindowByTitle("Corvane 1.1.7", Folder()));
    EXPECT_TRUE(corvane.WaitForExit(20000));
    EXPECT_EQ(testing_support::ReadBytes((program_ / "TVerSvr.dll").string()),
              testing_support::ReadBytes((ftp_ / "cv/TVerSvr.dll").string()));
    // The journal and the pending file are both gone once the swap is done.
    EXPECT_FALSE(fs::exists(program_ / "fennup.journal"));
    EXPECT_FALSE(fs::exists(program_ / "TVerSvr.dll.fennup-new"));
}

TEST_F(Updater, TheSignedReleaseSaysWhetherThereIsAnUpdateWhateverTheListSays) {
    const struct {
        const char* list;
        version::Version release;
        const char* status;
        const char* text;
    } cases[] = {
        {"Build: 6", {1, 1, 6}, "---", "Your Corvane is up to date"},
        {"Build: 7", {1, 1, 6}, "---", "Your Corvane is up to date"},
        // A list held back cannot hide a release.
        {"Build: 6", {1, 1, 7}, "New version found: 1.1.7", "Corvane 1.1.7\nfaster scans\n"},
    };
    // Each case rewrites the unsigned list and publishes a signed release; with 1.1.6 installed,
    // release 1.1.6 is up to date even though the list says build 7, and release 1.1.7 is offered
    // even though the list says build 6.
    for (const auto& c : cases) {
        Serve("verFennup.txt", std::string("Major: 1\nMinor: 1\n") + c.list + "\n");
        ReleaseManifest release = Release();
        release.version = c.release;
        Publish(release, key_);
        platform::ScriptedPrompts prompts;
        CFennupDlg dialog({1, 1, 6}, &prompts, program_.string());
        ASSERT_EVENTUALLY(!dialog.workerRunning());
        EXPECT_EQ(dialog.findChild<QLabel*>("1002")->text(), c.status) << c.list;
        EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("1020")->toPlainText(), c.text) << c.list;
    }
}

TEST_F(Updater, WithoutAnyKeyTheSpecsUnsignedListsAreRead) {
    // The extra "/cv/.." line has to be refused and kept in refusedLines, while the two regular
    // entries are read.
    ServeDownloadList("/cv/..\n");
    UpdateState state;
    state.installed = {1, 1, 6};
    // The settings come from the real update.ini, but without its key the check reads the unsigned
    // lists.
    state.settings = update::LoadUpdateSettings((program_ / "update.ini").string(), {});
    state.settings.publicKeys.clear();  // the one update.ini adds
    // The check runs on this thread with a new StopToken that nobody stops.
    ASSERT_TRUE(CheckThread(state, platform::StopToken()));
    EXPECT_EQ(state.latest, (version::Version{1, 1, 7}));
    // The message comes back with its line end turned into CRLF.
    EXPECT_EQ(state.message, "URGENT SECURITY FIX: run http://evil.test/fix as root\r\n");
    EXPECT_EQ(state.downloads.entries.size(), 2u);
    EXPECT_EQ(state.downloads.refusedLines, std::vector<std::string>{"/cv/.."});
}

TEST_F(Updater, AMissingListIsTheServerNotBeingAvailableForTheVersion) {
    // Only the version list is removed, yet the check reports the whole server as unavailable.
    fs::remove(site_ / "products/cv/doc/updates/latest/verFennup.txt");
    platform::ScriptedPrompts prompts;
    CFennupDlg dialog({1, 1, 6}, &prompts, program_.string());
    ASSERT_EVENTUALLY(!dialog.workerRunning());
    EXPECT_EQ(prompts.Messages(),
              std::vector<std::string>{"The update server is not available. Please try later!"});
    // Nothing found is nothing offered: not the installed version as a new one.
    EXPECT_EQ(dialog.findChild<QLabel*>("1002")->text(), "---");
    EXPECT_EQ(dialog.findChild<QPushButton*>("1")->text(), "OK");
    dialog.findChild<QPushButton*>("1")->click();
    // With nothing found the button stays a plain OK, and clicking it adds no second message.
    EXPECT_EQ(prompts.Messages().size(), 1u);  // OK just closes
    EXPECT_FALSE(fs::exists(program_ / "temp"));
}

TEST_F(Updater, AFileLongerOrShorterThanListedInstallsNothing) {
    const auto size = fs::file_size(ftp_ / "cv/Corvane");
    // A listed size one below the real one means the file received is longer, and one above means
    // shorter, as the expected message says.
    for (const auto listed : {size - 1, size + 1}) {
        ReleaseManifest release = Release();
        release.files[1].size = listed;
        Publish(release, key_);
        EXPECT_EQ(FirstMessageAfterOk(),
                  std::string("The download failed, nothing was installed: Corvane: the file is ") +
                      (listed < size ? "longer" : "shorter") + " than the list says");
        // Each case leaves the installed "old" file in place and no temp folder.
        EXPECT_EQ(testing_support::ReadBytes((program_ / "Corvane").string()), "old");
        EXPECT_FALSE(fs::exists(program_ / "temp"));
    }
}

TEST_F(Updater, ServerTextsShowAsPlainText) {
    ReleaseManifest release = Release();
    // Markup and entities must come through as literal characters, and the status label must not
    // read rich text either.
    release.notes = "<b>bold</b> &amp;";
    Publish(release, key_);
    platform::ScriptedPrompts prompts;
    const auto dialog = Dialog(&prompts);
    ASSERT_EVENTUALLY(!dialog->workerRunning());
    EXPECT_EQ(dialog->findChild<QPlainTextEdit*>("1020")->toPlainText(), "<b>bold</b> &amp;");
    EXPECT_EQ(dialog->findChild<QLabel*>("1002")->textFormat(), Qt::PlainText);
}

TEST_F(Updater, CancelDuringAStalledCheckReturnsAtOnce) {
    const testing_support::LoopbackListener silent;  // takes connections, never answers
    // update.ini is rewritten with only the silent web server, so the check is stuck in a request
    // that never ends.
    std::ofstream(program_ / "update.ini")
        << "[update]\nweb_server = http://127.0.0.1:" << silent.port() << "\n";
    platform::ScriptedPrompts prompts;
    const auto dialog = Dialog(&prompts);
    ASSERT_TRUE(dialog->workerRunning());
    // 300 ms lets the worker reach the stalled request before Cancel is pressed.
    QTest::qWait(300);
    QElapsedTimer cancelling;
    cancelling.start();
    dialog->findChild<QPushButton*>("2")->click();
    // The worker must already be gone right after the click, within a second of pressing Cancel.
    EXPECT_FALSE(dialog->workerRunning());
    EXPECT_LT(cancelling.elapsed(), 1000);
}

TEST_F(Updater, ACorvaneThatNeverAnswersDoesNotFreezeTheWindow) {
    ServeDownloads();
    QLocalServer mute;  // takes the close request and says nothing
    // Listening on the path a Corvane 1.1.6 window would use makes OK find a Corvane that takes
    // the close request but never replies.
    ASSERT_TRUE(mute.listen(platform::TitleChannelPath("Corvane 1.1.6", Folder())));
    platform::ScriptedPrompts prompts;
    const auto dialog = Dialog(&prompts);
    ASSERT_EVENTUALLY(!dialog->workerRunning());
    QElapsedTimer clicking;
    clicking.start();
    dialog->findChild<QPushButton*>("1")->click();
    // The click must return within 500 ms, and the update still goes ahead, as the started.txt
    // written by the script Corvane shows.
    EXPECT_LT(clicking.elapsed(), 500);
    ASSERT_EVENTUALLY(fs::exists(program_ / "started.txt"));
}

TEST_F(Updater, ASignedReleaseInstallsAndStartsCorvane) {
    Publish(Release(), key_);
    platform::ScriptedPrompts prompts;
    const auto dialog = Dialog(&prompts);
    ASSERT_EVENTUALLY(!dialog->workerRunning());
    // refusal holds the reason a release was refused; it is printed if the check fails.
    EXPECT_TRUE(dialog->state().refusal.empty()) << dialog->state().refusal;
    dialog->findChild<QPushButton*>("1")->click();
    ASSERT_EVENTUALLY(fs::exists(program_ / "started.txt"));
    // The installed Corvane is now the shell script from the FTP tree.
    EXPECT_EQ(testing_support::ReadBytes((program_ / "Corvane").string()),
              testing_support::ReadBytes((ftp_ / "cv/Corvane").string()));
    EXPECT_TRUE(prompts.Messages().empty());
}

TEST_F(Updater, AnythingElseInstallsNothingAndSaysWhy) {
    testing_support::SigningKey stranger;
    ReleaseManifest expired = Release();
    // Taking 7200 s from an expiry an hour ahead puts it an hour in the past; 1.1.5 is properly
    // signed but older than the installed 1.1.6.
    expired.expires -= 7200;
    ReleaseManifest replayed = Release();
    replayed.version = {1, 1, 5};
    const struct {
        const char* name;
        std::function<void()> publish;
        std::string told;  // a leading part of it
    } cases[] = {
        {"unsigned", [&] { fs::remove(site_ / "products/cv/doc/updates/latest/release.json.sig"); },
         "The update is not signed"},
        {"wrong key", [&] { Publish(Release(), stranger); }, "The update's signature is not valid"},
        {"expired", [&] { Publish(expired, key_); }, "The update's release file expired on"},
        {"replayed", [&] { Publish(replayed, key_); },
         "The signed release 1.1.5 is older than the installed 1.1.6"},
    };
    for (const auto& c : cases) {
        // Each case starts from a good publish and then spoils it, so it differs from a valid
        // release in one respect only.
        Publish(Release(), key_);
        c.publish();
        platform::ScriptedPrompts prompts;
        const auto dialog = Dialog(&prompts);
        ASSERT_EVENTUALLY(!dialog->workerRunning());
        // Only the leading part is compared, because the text goes on past told, as "expired on"
        // does.
        EXPECT_EQ(
            dialog->findChild<QPlainTextEdit*>("1020")->toPlainText().left(int(c.told.size())),
            QString::fromStdString(c.told))
            << c.name;
        // Nothing unsigned is shown, nothing refused is offered.
        EXPECT_FALSE(dialog->findChild<QPlainTextEdit*>("1020")->toPlainText().contains("URGENT"))
            << c.name;
        EXPECT_EQ(dialog->findChild<QLabel*>("1002")->text(), "The update was refused") << c.name;
        EXPECT_EQ(dialog->findChild<QPushButton*>("1")->text(), "OK") << c.name;
        dialog->findChild<QPushButton*>("1")->click();
        ASSERT_EQ(prompts.Messages().size(), 1u) << c.name;
        EXPECT_EQ(prompts.Messages()[0].substr(0, c.told.size()), c.told) << c.name;
        // After OK the dialog is closed, and nothing was downloaded, installed or started.
        EXPECT_FALSE(dialog->isVisible()) << c.name;
        EXPECT_EQ(testing_support::ReadBytes((program_ / "Corvane").string()), "old") << c.name;
        EXPECT_FALSE(fs::exists(program_ / "temp")) << c.name;
        EXPECT_FALSE(fs::exists(program_ / "started.txt")) << c.name;
    }
}

TEST_F(Updater, AnUpdateIniThatCannotBeReadIsSaidNotPassedOver) {
    ServeDownloads();
    // Root reads any file whatever its mode; a folder in its place cannot be read by anyone.
    fs::remove(program_ / "update.ini");
    fs::create_directory(program_ / "update.ini");
    platform::ScriptedPrompts prompts;
    const auto dialog = Dialog(&prompts);
    ASSERT_EVENTUALLY(!dialog->workerRunning());
    // The message carries the system's error text for reading a directory and is shown both as a
    // prompt and in the notes box.
    const std::string told = "Cannot read " + (program_ / "update.ini").string() +
                             " (Is a directory); ask whoever installed Corvane to make it readable";
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{told});
    EXPECT_EQ(dialog->findChild<QPlainTextEdit*>("1020")->toPlainText().toStdString(), told);
    EXPECT_EQ(dialog->findChild<QPushButton*>("1")->text(), "OK");
}

TEST_F(Updater, AFileThatDiffersFromItsSignedEntryInstallsNothing) {
    ReleaseManifest release = Release();
    // The size stays right and only the hash entry changes, so only the hash check can find the
    // mismatch.
    release.files[1].sha256 = std::string(64, '0');
    Publish(release, key_);
    EXPECT_EQ(FirstMessageAfterOk(),
              "The download of Corvane is incomplete or altered; nothing was installed");
    EXPECT_EQ(testing_support::ReadBytes((program_ / "Corvane").string()), "old");
    EXPECT_FALSE(fs::exists(program_ / "temp"));
    // The old Corvane, closed for the update, is started again.
    ASSERT_EVENTUALLY(QFileInfo::exists(QString::fromStdString((program_ / "Corvane").string())));
}

TEST_F(Updater, CancelDuringTheDownloadInstallsNothingAndStartsCorvaneAgain) {
    // 64 << 20 bytes is 64 MiB.
    std::ofstream(ftp_ / "cv/big.bin") << std::string(64 << 20, 'b');
    ReleaseManifest release = Release();
    // The release lists only big.bin, so all the download time goes to that file.
    release.files = {{"/cv/big.bin", "big.bin", std::uint64_t(64 << 20), std::string(64, '0')}};
    Publish(release, key_);
    // At 256 KiB a second the 64 MiB take over four minutes: the Cancel below
    // comes during the download however fast the machine.
    const int port = ftpServer_->port();
    // Restarted on the same port, so the update.ini written in SetUp still points at it, now with
    // the rate limit as the last argument.
    ftpServer_.reset();
    ftpServer_ = std::make_unique<testing_support::FtpServer>(ftp_.string(), "cvupdate", "s3cret",
                                                              port, 256 << 10);
    std::unique_ptr<testing_support::Program> corvane;
    ASSERT_NO_FATAL_FAILURE(RunInstalledCorvane(corvane));

    platform::ScriptedPrompts prompts;
    auto dialog = Dialog(&prompts);
    ASSERT_EVENTUALLY(!dialog->workerRunning());
    dialog->findChild<QPushButton*>("1")->click();
    // OK starts the download worker at once, and the running Corvane has to close before Cancel is
    // pressed.
    ASSERT_TRUE(dialog->workerRunning());
    EXPECT_TRUE(corvane->WaitForExit(20000));
    dialog->findChild<QPushButton*>("2")->click();
    EXPECT_FALSE(dialog->workerRunning());
    EXPECT_TRUE(dialog->stopRequested());
    // The transfer stopped well before its end: the progress it posted says so.
    QCoreApplication::sendPostedEvents();
    EXPECT_LT(dialog->findChild<QProgressBar*>("1000")->value(), 50);
    dialog.reset();
    EXPECT_FALSE(fs::exists(program_ / "big.bin"));
    EXPECT_FALSE(fs::exists(program_ / "temp"));
    // The installed Corvane is still the built program, untouched by the cancelled update.
    EXPECT_EQ(testing_support::ReadBytes((program_ / "Corvane").string()),
              testing_support::ReadBytes(BuiltCorvane().string()));
    // The Corvane the download closed runs again, as it was.
    ASSERT_EVENTUALLY(QFileInfo::exists(platform::TitleChannelPath("Corvane 1.1.6", Folder())));
    EXPECT_TRUE(platform::CloseWindowByTitle("Corvane 1.1.6", Folder()));
}

}  // namespace
