#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "core/message_queue.h"
#include "core/scripted_prompts.h"
#include "core/worker_thread.h"
#include "fennup/download_list.h"
#include "fennup/fennup_dlg.h"
#include "fennup/installer.h"
#include "fennup/update_state.h"
#include "fennup/verification.h"
#include "qt/title_channel.h"
#include "support/local_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"

using namespace fennup;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kHashOfAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(DownloadList, LinesAreCheckedOneByOne) {
    const DownloadList list = ParseDownloadList({
        "http://example.test/news.html",
        "/cv/1.1.7/Corvane 1000",
        "TVerSvr.dll 18 sha256:" + kHashOfAbc + " extra",
        "/cv/notes.txt notanumber",
        "/cv/../..",
        "/cv/..",
        "/cv/evil\\\\name 5",
        "/cv/bell\x07 5",
        "/cv/short",
        "",
        "/cv/bad.sha 5 sha256:1234",
        "/cv/ 5",
    });
    EXPECT_EQ(list.afterInstallDocument, "http://example.test/news.html");
    ASSERT_EQ(list.entries.size(), 3u);
    EXPECT_EQ(list.entries[0].localName, "Corvane");
    EXPECT_EQ(list.entries[0].size, 1000u);
    EXPECT_EQ(list.entries[1].localName, "TVerSvr.dll");
    EXPECT_EQ(list.entries[1].sha256, kHashOfAbc);
    EXPECT_EQ(list.entries[2].size, 0u);
    EXPECT_EQ(list.refusedLines.size(), 8u);
}

class Install : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(program_);
        fs::create_directories(temp_);
        std::ofstream(program_ / "Corvane") << "old program";
        std::ofstream(program_ / "TVerSvr.dll") << "old version";
    }
    DownloadEntry Stage(const std::string& name, const std::string& content,
                        bool withHash = false) {
        std::ofstream(temp_ / name) << content;
        DownloadEntry entry{"/" + name, name, content.size(), ""};
        if (withHash) entry.sha256 = FileSha256((temp_ / name).string());
        return entry;
    }
    std::string Read(const fs::path& path) { return testing_support::ReadBytes(path.string()); }

    TempDir dir_;
    fs::path program_ = dir_.path() / "program";
    fs::path temp_ = dir_.path() / "program" / "temp";
};

TEST_F(Install, ReplacesEveryFileAndRemovesTheTempFolder) {
    const std::vector<DownloadEntry> entries = {Stage("Corvane", "new program", true),
                                                Stage("TVerSvr.dll", "new version")};
    const InstallOutcome outcome = InstallUpdates(program_.string(), temp_.string(), entries);
    EXPECT_TRUE(outcome.installed) << outcome.message;
    EXPECT_EQ(Read(program_ / "Corvane"), "new program");
    EXPECT_EQ(Read(program_ / "TVerSvr.dll"), "new version");
    EXPECT_FALSE(fs::exists(temp_));
}

TEST_F(Install, IncompleteOrAlteredDownloadsInstallNothing) {
    std::vector<DownloadEntry> entries = {Stage("Corvane", "new program"),
                                          Stage("TVerSvr.dll", "new version")};
    entries[1].size += 1;
    InstallOutcome outcome = InstallUpdates(program_.string(), temp_.string(), entries);
    EXPECT_FALSE(outcome.installed);
    EXPECT_EQ(outcome.message,
              "The download of TVerSvr.dll is incomplete or altered; nothing was installed");
    entries[1].size -= 1;
    entries[0].sha256 = kHashOfAbc;
    outcome = InstallUpdates(program_.string(), temp_.string(), entries);
    EXPECT_FALSE(outcome.installed);
    EXPECT_EQ(Read(program_ / "Corvane"), "old program");
    EXPECT_EQ(Read(program_ / "TVerSvr.dll"), "old version");
}

TEST_F(Install, ACopyFailureRestoresTheOldFiles) {
    fs::create_directories(program_ / "Help");  // a folder where a file should go
    std::ofstream(program_ / "Help" / "keep") << "x";
    const std::vector<DownloadEntry> entries = {Stage("Corvane", "new program"),
                                                Stage("TVerSvr.dll", "new version"),
                                                Stage("Help", "new help")};
    const InstallOutcome outcome = InstallUpdates(program_.string(), temp_.string(), entries);
    EXPECT_FALSE(outcome.installed);
    EXPECT_EQ(outcome.message, "Failed to copy file Help");
    EXPECT_EQ(Read(program_ / "Corvane"), "old program");
    EXPECT_EQ(Read(program_ / "TVerSvr.dll"), "old version");
    EXPECT_FALSE(fs::exists(program_ / "Help.fennup-new"));
}

std::string Base64(const unsigned char* data, std::size_t size) {
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, int(size));
    out.resize(std::size_t(length));
    return out;
}

// A key pair made for the test; answers the public key and signs.
struct SigningKey {
    SigningKey() {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &key);
        EVP_PKEY_CTX_free(context);
    }
    ~SigningKey() { EVP_PKEY_free(key); }
    std::string Public() const {
        unsigned char raw[32];
        std::size_t size = sizeof raw;
        EVP_PKEY_get_raw_public_key(key, raw, &size);
        return Base64(raw, size);
    }
    std::string Sign(const std::string& message) const {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
        unsigned char signature[64];
        std::size_t size = sizeof signature;
        EVP_DigestSign(context, signature, &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        EVP_MD_CTX_free(context);
        return Base64(signature, size);
    }
    EVP_PKEY* key = nullptr;
};

TEST(Signature, OnlyTheExactListUnderTheKeyVerifies) {
    SigningKey key, other;
    const std::string list = "doc\n/cv/Corvane 10\n";
    const std::string signature = key.Sign(list);
    EXPECT_TRUE(VerifyEd25519(key.Public(), list, signature));
    EXPECT_FALSE(VerifyEd25519(key.Public(), list + " ", signature));
    EXPECT_FALSE(VerifyEd25519(other.Public(), list, signature));
    EXPECT_FALSE(VerifyEd25519(key.Public(), list, "not base64"));
}

// Update web and FTP servers on 127.0.0.1, an installation folder with
// update.ini, and a stand-in Corvane that notes it was started.
class Updater : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::create_directories(site_ / "products/cv/doc/updates/latest");
        fs::create_directories(ftp_ / "cv");
        fs::create_directories(program_);
        Serve("verFennup.txt", "Major: 1\nMinor: 1\nBuild: 7\n");
        Serve("msgFennup.txt", "Corvane 1.1.7\nfaster scans\n");
        std::ofstream(ftp_ / "cv/TVerSvr.dll", std::ios::binary)
            << std::string("\x4D\x08\x0F\x4D\x0B\x1D\x01\0\0\0\x01\0\0\0\x07\0\0\0", 18);
        std::ofstream(ftp_ / "cv/Corvane") << "#!/bin/sh\necho started > started.txt\n";
        fs::permissions(ftp_ / "cv/Corvane", fs::perms::owner_all);
        http_ = std::make_unique<testing_support::HttpServer>(site_.string());
        ftpServer_ =
            std::make_unique<testing_support::FtpServer>(ftp_.string(), "cvupdate", "s3cret");
        std::ofstream(program_ / "update.ini")
            << "[update]\nweb_server = " << http_->Url() << "\nftp_server = " << ftpServer_->Url()
            << "\nftp_user = cvupdate\nftp_password = s3cret\n"
            << extraSettings_;
        std::ofstream(program_ / "Corvane") << "old";
        fs::current_path(program_);
    }
    void TearDown() override {
        // A Corvane the update started, should the test have stopped early.
        platform::CloseWindowByTitle("Corvane 1.1.7", 1000);
        fs::current_path(previous_);
    }

    void Serve(const std::string& name, const std::string& text) {
        std::ofstream(site_ / "products/cv/doc/updates/latest" / name, std::ios::binary) << text;
    }
    void ServeDownloads(const std::string& extra = "") {
        Serve("downloadFennup.txt", "notes.txt\n/cv/TVerSvr.dll 18\n/cv/Corvane " +
                                        std::to_string(fs::file_size(ftp_ / "cv/Corvane")) + "\n" +
                                        extra);
    }

    TempDir dir_;
    fs::path previous_;
    fs::path site_ = dir_.path() / "site";
    fs::path ftp_ = dir_.path() / "ftp";
    fs::path program_ = dir_.path() / "program";
    std::string extraSettings_;
    std::unique_ptr<testing_support::HttpServer> http_;
    std::unique_ptr<testing_support::FtpServer> ftpServer_;
};

// The built Corvane, beside this test program.
fs::path BuiltCorvane() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "Corvane";
}

bool Executable(const fs::path& file) {
    return (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

TEST_F(Updater, OkClosesCorvaneDownloadsInstallsAndStartsItAgain) {
    // The update ships Corvane itself.
    fs::copy_file(BuiltCorvane(), ftp_ / "cv/Corvane", fs::copy_options::overwrite_existing);
    fs::permissions(ftp_ / "cv/Corvane", fs::perms::owner_read | fs::perms::owner_write);
    ServeDownloads("/cv/..\n");
    // The running Corvane, a program of its own, found by its title.
    std::ofstream(program_ / "TVerSvr.dll", std::ios::binary)
        << std::string("\x4D\x08\x0F\x4D\x0B\x1D\x01\0\0\0\x01\0\0\0\x06\0\0\0", 18);
    fs::copy_file(BuiltCorvane(), program_ / "Corvane", fs::copy_options::overwrite_existing);
    testing_support::Program corvane({(program_ / "Corvane").string()});
    const QString socket = QDir::tempPath() + "/" + platform::TitleChannelName("Corvane 1.1.6");
    ASSERT_EVENTUALLY(QFileInfo::exists(socket));
    QWidget other;  // a window of another version is left alone
    other.show();
    platform::TitleListener otherListener(&other);
    otherListener.Listen("Corvane 1.1.5");

    platform::ScriptedPrompts prompts;
    CFennupDlg dialog({1, 1, 6}, &prompts);
    dialog.show();
    ASSERT_EVENTUALLY(!dialog.workerRunning());
    EXPECT_EQ(dialog.findChild<QLabel*>("1002")->text(), "New version found: 1.1.7");
    EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("1020")->toPlainText(),
              "Corvane 1.1.7\nfaster scans\n");
    QPushButton* ok = dialog.findChild<QPushButton*>("1");
    EXPECT_EQ(ok->text(), "Download and install ver 1.1.7");
    EXPECT_EQ(dialog.state().downloads.refusedLines.size(), 1u);

    ok->click();
    EXPECT_TRUE(corvane.WaitForExit(20000));
    EXPECT_TRUE(other.isVisible());
    // The new Corvane runs: its window carries the installed version.
    const QString relaunched = QDir::tempPath() + "/" + platform::TitleChannelName("Corvane 1.1.7");
    ASSERT_EVENTUALLY(QFileInfo::exists(relaunched));
    EXPECT_TRUE(platform::CloseWindowByTitle("Corvane 1.1.7"));
    EXPECT_TRUE(Executable(program_ / "Corvane"));
    EXPECT_EQ(testing_support::ReadBytes((program_ / "Corvane").string()),
              testing_support::ReadBytes(BuiltCorvane().string()));
    EXPECT_EQ(testing_support::ReadBytes((program_ / "TVerSvr.dll").string()).size(), 18u);
    EXPECT_FALSE(Executable(program_ / "TVerSvr.dll"));
    EXPECT_FALSE(fs::exists(program_ / "temp"));
    EXPECT_TRUE(prompts.Messages().empty());
}

TEST_F(Updater, SameVersionOnTheServerIsUpToDate) {
    Serve("verFennup.txt", "Major: 1\nMinor: 1\nBuild: 6\n");
    ServeDownloads();
    platform::ScriptedPrompts prompts;
    CFennupDlg dialog({1, 1, 6}, &prompts);
    ASSERT_EVENTUALLY(!dialog.workerRunning());
    EXPECT_EQ(dialog.findChild<QLabel*>("1002")->text(), "---");
    EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("1020")->toPlainText(),
              "Your Corvane is update to date");
}

TEST_F(Updater, AMissingListIsTheServerNotBeingAvailableForTheVersion) {
    fs::remove(site_ / "products/cv/doc/updates/latest/verFennup.txt");
    platform::ScriptedPrompts prompts;
    CFennupDlg dialog({1, 1, 6}, &prompts);
    ASSERT_EVENTUALLY(!dialog.workerRunning());
    EXPECT_EQ(prompts.Messages(),
              std::vector<std::string>{"The update server is not available. Please try later!"});
}

TEST_F(Updater, AWrongSizeInstallsNothing) {
    Serve("downloadFennup.txt", "notes.txt\n/cv/TVerSvr.dll 18\n/cv/Corvane 3\n");
    platform::ScriptedPrompts prompts;
    CFennupDlg dialog({1, 1, 6}, &prompts);
    ASSERT_EVENTUALLY(!dialog.workerRunning());
    dialog.findChild<QPushButton*>("1")->click();
    ASSERT_EVENTUALLY(!prompts.Messages().empty());
    EXPECT_EQ(prompts.Messages()[0],
              "The download of Corvane is incomplete or altered; nothing was installed");
    EXPECT_EQ(testing_support::ReadBytes((program_ / "Corvane").string()), "old");
}

class SignedUpdater : public Updater {
  protected:
    void SetUp() override {
        extraSettings_ = "public_key = " + key_.Public() + "\n";
        Updater::SetUp();
    }
    SigningKey key_;
};

TEST_F(SignedUpdater, ListsNeedAValidSignature) {
    ServeDownloads();
    for (const std::string signature :
         {std::string(), std::string("AAAA"),
          key_.Sign(testing_support::ReadBytes(
              (site_ / "products/cv/doc/updates/latest/downloadFennup.txt").string()))}) {
        if (signature.empty()) {
            fs::remove(site_ / "products/cv/doc/updates/latest/downloadFennup.txt.sig");
        } else {
            Serve("downloadFennup.txt.sig", signature);
        }
        platform::ScriptedPrompts prompts;
        CFennupDlg dialog({1, 1, 6}, &prompts);
        ASSERT_EVENTUALLY(!dialog.workerRunning());
        const bool valid = signature.size() > 10;
        EXPECT_EQ(dialog.state().downloads.entries.size(), valid ? 2u : 0u) << signature;
    }
}

TEST_F(Updater, CancelDuringTheDownloadInstallsNothing) {
    std::ofstream(ftp_ / "cv/big.bin") << std::string(64 << 20, 'b');
    Serve("downloadFennup.txt", "notes.txt\n/cv/big.bin " + std::to_string(64 << 20) + "\n");
    platform::ScriptedPrompts prompts;
    auto dialog = std::make_unique<CFennupDlg>(version::Version{1, 1, 6}, &prompts);
    ASSERT_EVENTUALLY(!dialog->workerRunning());
    dialog->findChild<QPushButton*>("1")->click();
    ASSERT_TRUE(dialog->workerRunning());
    dialog->findChild<QPushButton*>("2")->click();
    EXPECT_FALSE(dialog->workerRunning());
    EXPECT_TRUE(dialog->state().cancelRequested);
    dialog.reset();
    // The transfer stopped well before its end.
    std::error_code absent;
    const auto received = fs::file_size(program_ / "temp" / "big.bin", absent);
    EXPECT_LT(absent ? 0 : received, std::uintmax_t(32) << 20);
    EXPECT_FALSE(fs::exists(program_ / "big.bin"));
    EXPECT_EQ(testing_support::ReadBytes((program_ / "Corvane").string()), "old");
}

}  // namespace
