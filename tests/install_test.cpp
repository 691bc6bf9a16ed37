// The updater's parts that need no window: lists, the signed release
// manifest, the installer and its journal.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "common/update/download_list.h"
#include "common/update/install_journal.h"
#include "common/update/install_lock.h"
#include "common/update/release_manifest.h"
#include "common/update/verification.h"
#include "fennup/installer.h"
#include "tests/support/signing_key.h"
#include "tests/support/temp_dir.h"

using namespace fennup;
using namespace update;
using testing_support::SigningKey;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// A SHA-256 hex digest. The signing-tool test writes the bytes abc to a file and expects the
// manifest to record this digest for it; the install tests use it as a digest the staged content
// does not have.
const std::string kHashOfAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Each line is judged on its own, and a bad one lands in refusedLines without stopping the rest.
// The http line becomes the after-install document. An entry's local name is the last part of its
// path, so /cv/1.1.7/Corvane gives Corvane, and a sha256: field after the size is kept as its
// digest. The other lines carry dot segments, backslashes, a control character, a short digest, an
// empty name, host prefixes, queries and fragments; thirteen refusals are expected in all.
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
        "@127.0.0.1:12435/cv/x 5",
        "127.0.0.1:12435/cv/x 5",
        "/cv/x?y=/z 5",
        "/cv/x#/z 5",
        "/cv/../etc/z 5",
    });
    EXPECT_EQ(list.afterInstallDocument, "http://example.test/news.html");
    ASSERT_EQ(list.entries.size(), 3u);
    EXPECT_EQ(list.entries[0].localName, "Corvane");
    EXPECT_EQ(list.entries[0].size, 1000u);
    EXPECT_EQ(list.entries[1].localName, "TVerSvr.dll");
    EXPECT_EQ(list.entries[1].sha256, kHashOfAbc);
    EXPECT_EQ(list.entries[2].size, 0u);
    EXPECT_EQ(list.refusedLines.size(), 13u);
}

TEST(Signature, OnlyTheExactTextUnderTheKeyVerifies) {
    // Text signed with key must verify only under key's public key and only byte for byte, so one
    // added space fails. The Wrapped form of a valid signature is accepted, and text that is not
    // base64 is rejected.
    SigningKey key, other;
    const std::string text = "doc\n/cv/Corvane 10\n";
    const std::string signature = key.Sign(text);
    EXPECT_TRUE(VerifyEd25519(key.Public(), text, signature));
    EXPECT_TRUE(VerifyEd25519(key.Public(), text, testing_support::Wrapped(signature)));
    EXPECT_FALSE(VerifyEd25519(key.Public(), text + " ", signature));
    EXPECT_FALSE(VerifyEd25519(other.Public(), text, signature));
    EXPECT_FALSE(VerifyEd25519(key.Public(), text, "not base64"));
    // Our own signing agrees with OpenSSL's.
    EXPECT_TRUE(VerifyEd25519(key.Public(), text, SignEd25519(key.PrivatePem(), text)));
    EXPECT_EQ(PublicKeyOf(key.PrivatePem()), key.Public());
}

// A fixed clock value passed in as the current time, so the expiry checks do not depend on when
// the test runs.
constexpr std::int64_t kNow = 1800000000;

// Valid for one day past kNow; notes holding quotes and markup check that formatting and parsing
// keep such text unchanged.
ReleaseManifest Release(version::Version v = {1, 1, 7}) {
    ReleaseManifest m;
    m.version = v;
    m.expires = kNow + 86400;
    m.document = "https://example.test/notes.html";
    m.notes = "Corvane 1.1.7\n\"quoted\" <b>notes</b>";
    m.files = {{"/cv/1.1.7/Corvane", "Corvane", 11, kHashOfAbc},
               {"/cv/1.1.7/TVerSvr.dll", "TVerSvr.dll", 18, kHashOfAbc}};
    return m;
}

TEST(ReleaseManifest, WrittenManifestsReadBack) {
    const ReleaseManifest written = Release();
    ReleaseManifest read;
    // ParseReleaseManifest answers an empty string on success and fills read.
    ASSERT_EQ(ParseReleaseManifest(FormatReleaseManifest(written), read), "");
    EXPECT_EQ(read.version, written.version);
    EXPECT_EQ(read.expires, written.expires);
    EXPECT_EQ(read.document, written.document);
    EXPECT_EQ(read.notes, written.notes);
    ASSERT_EQ(read.files.size(), 2u);
    EXPECT_EQ(read.files[1].remotePath, "/cv/1.1.7/TVerSvr.dll");
    EXPECT_EQ(read.files[1].localName, "TVerSvr.dll");
    EXPECT_EQ(read.files[1].size, 18u);
    EXPECT_EQ(read.files[1].sha256, kHashOfAbc);
}

TEST(ReleaseManifest, OnlyACurrentReleaseSignedByOneOfTheKeysIsAccepted) {
    SigningKey key, other;
    const std::string good = FormatReleaseManifest(Release());
    ReleaseManifest twice = Release();
    // Variants refused below: a repeated file entry, a remote path starting with a host, an expiry
    // one second before kNow, and an older version. The same older version is accepted when it
    // equals the installed one, since only older releases are refused.
    twice.files.push_back(twice.files[0]);
    ReleaseManifest escaping = Release();
    escaping.files[0].remotePath = "@evil.test:21/cv/Corvane";
    ReleaseManifest expired = Release();
    expired.expires = kNow - 1;
    const std::string old = FormatReleaseManifest(Release({1, 1, 5}));
    // refusal holds only the leading part of the expected text; an empty one means the release
    // must be accepted.
    const struct {
        const char* name;
        std::string json;
        std::string signature;
        version::Version installed;
        std::string refusal;  // a leading part of it
    } cases[] = {
        {"valid", good, key.Sign(good), {1, 1, 6}, ""},
        {"wrapped base64", good, testing_support::Wrapped(key.Sign(good)), {1, 1, 6}, ""},
        {"unsigned", good, "", {1, 1, 6}, "The update is not signed; nothing will be downloaded."},
        {"another key", good, other.Sign(good), {1, 1, 6}, "The update's signature is not valid"},
        {"altered", good + " ", key.Sign(good), {1, 1, 6}, "The update's signature is not valid"},
        {"expired",
         FormatReleaseManifest(expired),
         key.Sign(FormatReleaseManifest(expired)),
         {1, 1, 6},
         "The update's release file expired on"},
        {"replayed older release",
         old,
         key.Sign(old),
         {1, 1, 6},
         "The signed release 1.1.5 is older than the installed 1.1.6; nothing will be "
         "downloaded."},
        {"the installed one", old, key.Sign(old), {1, 1, 5}, ""},
        {"file twice",
         FormatReleaseManifest(twice),
         key.Sign(FormatReleaseManifest(twice)),
         {1, 1, 6},
         "The update's release file is refused: it names Corvane twice"},
        {"escaping path",
         FormatReleaseManifest(escaping),
         key.Sign(FormatReleaseManifest(escaping)),
         {1, 1, 6},
         "The update's release file is refused: it names a file that cannot be installed"},
        {"not JSON", "[1]", key.Sign("[1]"), {1, 1, 6}, "The update's release file is refused"},
    };
    for (const auto& c : cases) {
        ReleaseManifest accepted;
        // The first key has an extra character appended, so it is not a valid key, yet releases
        // signed with the second key still verify.
        const std::string refusal = AcceptRelease({other.Public() + "x", key.Public()}, c.json,
                                                  c.signature, c.installed, kNow, accepted);
        // Both checks are needed: the prefix check alone would pass any refusal when the expected
        // text is empty.
        EXPECT_EQ(refusal.substr(0, c.refusal.size()), c.refusal) << c.name << ": " << refusal;
        EXPECT_EQ(refusal.empty(), c.refusal.empty()) << c.name << ": " << refusal;
        if (c.refusal.empty()) {
            EXPECT_EQ(accepted.files.size(), 2u) << c.name;
        }
    }
    ReleaseManifest accepted;
    // With no keys at all nothing verifies; 35 is the length of the expected sentence.
    EXPECT_EQ(AcceptRelease({}, good, key.Sign(good), {1, 1, 6}, kNow, accepted).substr(0, 35),
              "The update's signature is not valid");
}

TEST(ReleaseManifest, TheSigningToolWritesWhatFennupAccepts) {
    TempDir dir;
    SigningKey key;
    testing_support::WriteBytes(dir.File("release.pem"), key.PrivatePem());
    testing_support::WriteBytes(dir.File("Corvane"), "new program");
    testing_support::WriteBytes(dir.File("TVerSvr.dll"), "abc");
    testing_support::WriteBytes(dir.File("notes.txt"), "Corvane 1.1.7\n<b>faster</b> scans\n");
    // The signing tool is expected next to the test binary, found through /proc/self/exe.
    const auto bin = fs::read_symlink("/proc/self/exe").parent_path();
    const std::string command =
        (bin / "fennup-sign").string() + " --key " + dir.File("release.pem") +
        " --version 1.1.7 --server-path /cv/1.1.7/ --notes " + dir.File("notes.txt") + " --out " +
        dir.File("site") + " " + dir.File("Corvane") + " " + dir.File("TVerSvr.dll");
    // On POSIX a zero result means the command ran and exited with status 0.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string json = testing_support::ReadBytes(dir.File("site/release.json"));
    const std::string signature = testing_support::ReadBytes(dir.File("site/release.json.sig"));
    // The tool stamps its expiry from the real clock, so acceptance uses the real time here, not
    // kNow.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    ReleaseManifest release;
    ASSERT_EQ(AcceptRelease({key.Public()}, json, signature, {1, 1, 6}, now, release), "");
    EXPECT_EQ(release.notes, "Corvane 1.1.7\n<b>faster</b> scans\n");
    ASSERT_EQ(release.files.size(), 2u);
    // The file arguments keep their order: the second one given becomes files[1], its remote path
    // prefixed with the server path.
    EXPECT_EQ(release.files[1].remotePath, "/cv/1.1.7/TVerSvr.dll");
    EXPECT_EQ(release.files[1].sha256, kHashOfAbc);
    // The signed release must stay valid for more than 29 days from now.
    EXPECT_GT(release.expires, now + 29 * 86400);
}

// An installation with two old files and a temp folder of downloads.
class Install : public ::testing::Test {
  protected:
    // The download folder lies inside the program folder; Folder leaves it out because it lists
    // regular files only.
    void SetUp() override {
        fs::create_directories(program_);
        fs::create_directories(temp_);
        std::ofstream(program_ / "Corvane") << "old program";
        std::ofstream(program_ / "TVerSvr.dll") << "old version";
    }
    // Writes a download into the temp folder and describes it with its exact size; with withHash
    // the digest is computed from the written file, so it matches that content.
    DownloadEntry Stage(const std::string& name, const std::string& content,
                        bool withHash = false) {
        std::ofstream(temp_ / name) << content;
        DownloadEntry entry{"/" + name, name, content.size(), ""};
        if (withHash) entry.sha256 = FileSha256((temp_ / name).string());
        return entry;
    }
    std::string Read(const fs::path& path) { return testing_support::ReadBytes(path.string()); }
    // Every file of the program folder with its content.
    std::map<std::string, std::string> Folder() {
        // Only regular files count, so the temp folder and any subfolder are left out and whole
        // folder states compare as maps.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(program_)) {
            if (entry.is_regular_file())
                files[entry.path().filename().string()] = Read(entry.path());
        }
        return files;
    }

    TempDir dir_;
    fs::path program_ = dir_.path() / "program";
    fs::path temp_ = dir_.path() / "program" / "temp";
};

TEST_F(Install, ReplacesEveryFileAndRemovesTheTempFolder) {
    const std::vector<DownloadEntry> entries = {Stage("Corvane", "new program", true),
                                                Stage("TVerSvr.dll", "new version")};
    // One entry has a digest and one does not; both kinds install, and the temp folder is removed
    // afterwards.
    const InstallOutcome outcome = InstallUpdates(program_.string(), temp_.string(), entries);
    EXPECT_TRUE(outcome.installed) << outcome.message;
    EXPECT_EQ(Folder(), (std::map<std::string, std::string>{{"Corvane", "new program"},
                                                            {"TVerSvr.dll", "new version"}}));
    EXPECT_FALSE(fs::exists(temp_));
}

TEST_F(Install, IncompleteAlteredOrRepeatedDownloadsInstallNothing) {
    std::vector<DownloadEntry> entries = {Stage("Corvane", "new program"),
                                          Stage("TVerSvr.dll", "new version")};
    // A size one byte larger than the download marks the entry as incomplete.
    entries[1].size += 1;
    InstallOutcome outcome = InstallUpdates(program_.string(), temp_.string(), entries);
    EXPECT_FALSE(outcome.installed);
    EXPECT_EQ(outcome.message,
              "The download of TVerSvr.dll is incomplete or altered; nothing was installed");
    entries[1].size -= 1;
    // A digest the staged content does not have also refuses the whole set.
    entries[0].sha256 = kHashOfAbc;
    outcome = InstallUpdates(program_.string(), temp_.string(), entries);
    EXPECT_FALSE(outcome.installed);
    entries[0].sha256.clear();
    // A repeated local name is refused, and after all three refusals the folder still holds its
    // old contents.
    entries.push_back(entries[0]);
    outcome = InstallUpdates(program_.string(), temp_.string(), entries);
    EXPECT_EQ(outcome.message, "The update names Corvane twice; nothing was installed");
    EXPECT_EQ(Folder(), (std::map<std::string, std::string>{{"Corvane", "old program"},
                                                            {"TVerSvr.dll", "old version"}}));
}

TEST_F(Install, AFileNeverReplacesAFolder) {
    // A folder holding a file stands where the third staged file would go; the check at the end
    // shows it survives.
    fs::create_directories(program_ / "Help");
    std::ofstream(program_ / "Help" / "keep") << "x";
    const std::vector<DownloadEntry> entries = {Stage("Corvane", "new program"),
                                                Stage("TVerSvr.dll", "new version"),
                                                Stage("Help", "new help")};
    const InstallOutcome outcome = InstallUpdates(program_.string(), temp_.string(), entries);
    EXPECT_FALSE(outcome.installed);
    // The two files earlier in the list are back in their old state, so this failure undoes the
    // whole set.
    EXPECT_EQ(outcome.message, "Failed to copy file Help");
    EXPECT_EQ(Folder(), (std::map<std::string, std::string>{{"Corvane", "old program"},
                                                            {"TVerSvr.dll", "old version"}}));
    EXPECT_TRUE(fs::exists(program_ / "Help" / "keep"));
}

TEST_F(Install, InstalledFilesGetRunnableModes) {
    using p = fs::perms;
    // The existing program file gets a mode with no bits for others; the replacement must keep it.
    fs::permissions(program_ / "Corvane", p::owner_all | p::group_read | p::group_exec);
    // The literal is split because a hex escape takes every following hex digit: written in one
    // piece, \x7fE would be a single out-of-range escape.
    const std::vector<DownloadEntry> entries = {
        Stage("Corvane", "replaces a program"),
        Stage("Fennup",
              "\x7f"
              "ELF a new program"),
        Stage("helper.sh", "#!/bin/sh\n"), Stage("notes.txt", "plain"),
        Stage("update.ini", "[update]\nftp_password = x\n")};
    ASSERT_TRUE(InstallUpdates(program_.string(), temp_.string(), entries).installed);
    // Expected modes: a replaced file keeps its old mode, and a new file starting with the ELF
    // magic or a #! line gets rwxr-xr-x. Plain text gets rw-r--r--, and update.ini gets owner read
    // and write only.
    const p program =
        p::owner_all | p::group_read | p::group_exec | p::others_read | p::others_exec;
    const struct {
        const char* name;
        p mode;
    } expected[] = {{"Corvane", p::owner_all | p::group_read | p::group_exec},
                    {"Fennup", program},
                    {"helper.sh", program},
                    {"notes.txt", p::owner_read | p::owner_write | p::group_read | p::others_read},
                    {"update.ini", p::owner_read | p::owner_write}};
    for (const auto& e : expected) {
        // Masking limits the comparison to the twelve permission bits.
        EXPECT_EQ(fs::status(program_ / e.name).permissions() & p::mask, e.mode) << e.name;
    }
}

TEST_F(Install, ALinkWhereAProgramShouldBeIsRefusedAndNotWrittenThrough) {
    // The library file is replaced by a symlink to a file outside the program folder.
    const fs::path elsewhere = dir_.path() / "elsewhere";
    std::ofstream(elsewhere) << "someone else's file";
    fs::remove(program_ / "TVerSvr.dll");
    fs::create_symlink(elsewhere, program_ / "TVerSvr.dll");
    const std::vector<DownloadEntry> entries = {Stage("Corvane", "new program"),
                                                Stage("TVerSvr.dll", "new version")};
    const InstallOutcome outcome = InstallUpdates(program_.string(), temp_.string(), entries);
    // Refused before anything is replaced: the link's target keeps its content and the first
    // entry's old file stays.
    EXPECT_FALSE(outcome.installed);
    EXPECT_EQ(outcome.message, "TVerSvr.dll in " + program_.string() +
                                   " is a link, not a file; nothing was installed");
    EXPECT_EQ(Read(elsewhere), "someone else's file");
    EXPECT_EQ(Read(program_ / "Corvane"), "old program");
}

TEST_F(Install, TheNextStartClearsWhatADeadDownloadOrJournalLeft) {
    // Leftovers of a run that died: a partial download, a journal under its name with .part
    // appended, and a staged copy beside the library file.
    std::ofstream(temp_ / "Corvane") << "half a download";
    std::ofstream(program_ / (std::string(update::kJournalName) + ".part")) << "half a journal";
    std::ofstream(program_ / ("TVerSvr.dll" + std::string(update::kStagedSuffix))) << "staged";
    // Recovery removes all three and the temp folder, keeps the old files, and answers an empty
    // string.
    ASSERT_EQ(update::CompleteInterruptedInstall(program_.string()), "");
    EXPECT_EQ(Folder(), (std::map<std::string, std::string>{{"Corvane", "old program"},
                                                            {"TVerSvr.dll", "old version"}}));
    EXPECT_FALSE(fs::exists(temp_));

    // A link planted as the download folder goes; what it names stays.
    const fs::path elsewhere = dir_.path() / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "keep") << "x";
    // The first recovery removed temp_, so the link can be created at that path.
    fs::create_directory_symlink(elsewhere, temp_);
    ASSERT_EQ(update::CompleteInterruptedInstall(program_.string()), "");
    // symlink_status looks at the link itself, while exists on the plain path would follow it to
    // elsewhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp_)));
    EXPECT_TRUE(fs::exists(elsewhere / "keep"));
}

// The install runs in a child process that dies at a chosen moment; the
// next start's recovery must leave exactly the old or exactly the new set.
class KilledInstall : public Install, public ::testing::WithParamInterface<int> {};

TEST_P(KilledInstall, LeavesTheOldOrTheNewSetAfterTheNextStart) {
    // The folder before any change, compared with the state after recovery.
    const std::map<std::string, std::string> old = Folder();
    const std::vector<DownloadEntry> entries = {Stage("TVerSvr.dll", "new version"),
                                                Stage("Corvane", "new program"),
                                                Stage("Fennup", "new updater")};
    const std::map<std::string, std::string> fresh = {
        {"Corvane", "new program"}, {"TVerSvr.dll", "new version"}, {"Fennup", "new updater"}};
    // 0, 1: steps; 2..6: after the n-1th change of the folder (two for each
    // replaced file, one for the new Fennup).
    const int dieAt = GetParam();
    // The child ends with _exit, which skips destructors and atexit handlers. Its copy of the
    // fixture therefore does not delete the folder, and the child never returns into the test
    // runner.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int changes = 0;
        // A Corvane the desktop starts at any moment must find a program.
        const auto corvaneThere = [&] {
            // symlink_status keeps a link from passing as the program; exit code 2 tells the
            // parent the program was missing at one of the callback moments.
            if (!fs::is_regular_file(fs::symlink_status(program_ / "Corvane"))) ::_exit(2);
        };
        InstallUpdates(
            program_.string(), temp_.string(), entries,
            [&](InstallStep step) {
                corvaneThere();
                // dieAt 0 and 1 name InstallStep values and stop at that step.
                if (int(step) == dieAt) ::_exit(0);
            },
            [&](const std::string&) {
                corvaneThere();
                // changes counts the folder's changes: dieAt 4 stops right after the third and
                // dieAt 6 after the fifth and last. For dieAt 0 and 1 the target is below one and
                // is never reached.
                if (++changes == dieAt - 1) ::_exit(0);
            });
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "dying at " << dieAt;
    ASSERT_NE(WEXITSTATUS(status), 2) << "Corvane was missing, dying at " << dieAt;
    // Exit 1 would mean the install ran to its end without reaching the chosen moment.
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the install did not stop";

    // The recovery the next start runs, here in the parent on the folder the child left.
    ASSERT_EQ(update::CompleteInterruptedInstall(program_.string()), "");
    std::map<std::string, std::string> after = Folder();
    EXPECT_TRUE(after == old || after == fresh) << "dying at " << dieAt;
    // Before the journal nothing had changed; from it on the install completes.
    EXPECT_EQ(after == fresh, dieAt >= 1) << "dying at " << dieAt;
    EXPECT_FALSE(fs::exists(program_ / update::kJournalName));
    EXPECT_FALSE(fs::exists(temp_)) << "dying at " << dieAt;
}

// Moments 0 through 6.
INSTANTIATE_TEST_SUITE_P(Moments, KilledInstall, ::testing::Range(0, 7));

TEST_F(Install, AFailedRenameRollsBack) {
    const std::map<std::string, std::string> old = Folder();
    const std::vector<DownloadEntry> entries = {Stage("Corvane", "new program"),
                                                Stage("Fennup", "new updater"),
                                                Stage("TVerSvr.dll", "new version")};
    // Once Corvane is in place, a folder takes the place Fennup should get.
    const InstallOutcome outcome = InstallUpdates(
        program_.string(), temp_.string(), entries, {}, [&](const std::string& name) {
            // Repeated calls naming the program file find the folder already there and rewrite the
            // same file, so they change nothing more.
            if (name != "Corvane") return;
            fs::create_directories(program_ / "Fennup");
            std::ofstream(program_ / "Fennup" / "keep") << "x";
        });
    EXPECT_FALSE(outcome.installed);
    EXPECT_EQ(outcome.message, "Failed to copy file Fennup");
    // Folder lists regular files only, so the created folder does not show; the two old files are
    // back and no journal remains.
    EXPECT_EQ(Folder(), old);
    EXPECT_FALSE(fs::exists(program_ / update::kJournalName));
}

TEST_F(Install, AFullDiskWhileStagingChangesNothing) {
    const fs::path small = dir_.path() / "small";
    fs::create_directories(small);
    // Mounting needs privileges; without them the test is skipped.
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << std::strerror(errno) << ")";
    }
    // Detaches the mount when the test leaves this scope, including through a failed ASSERT.
    struct Unmount {
        fs::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};
    // Only the program folder sits on the small file system; the downloads stay in the fixture's
    // temp folder outside it.
    const fs::path folder = small / "program";
    fs::create_directories(folder);
    std::ofstream(folder / "Corvane") << "old program";
    std::ofstream(folder / "TVerSvr.dll") << "old version";
    const std::vector<DownloadEntry> entries = {Stage("TVerSvr.dll", "new version"),
                                                Stage("Corvane", std::string(1 << 20, 'x'))};
    const InstallOutcome outcome = InstallUpdates(folder.string(), temp_.string(), entries);
    EXPECT_FALSE(outcome.installed);
    EXPECT_EQ(outcome.message, "Failed to copy file Corvane");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    // Only the two original names remain, so nothing staged is left on the full disk.
    EXPECT_EQ(names, (std::set<std::string>{"Corvane", "TVerSvr.dll"}));
    EXPECT_EQ(Read(folder / "Corvane"), "old program");
    EXPECT_EQ(Read(folder / "TVerSvr.dll"), "old version");
}

TEST(InstallLock, KeepsASecondUpdaterOut) {
    TempDir dir;
    {
        // While first is alive, a second lock on the same folder is not held; once first is
        // destroyed, the folder can be locked again.
        const update::InstallLock first(dir.path().string());
        ASSERT_TRUE(first.held());
        EXPECT_FALSE(update::InstallLock(dir.path().string()).held());
    }
    EXPECT_TRUE(update::InstallLock(dir.path().string()).held());
}

// A lock file left by a Fennup that died is free; a link planted in its
// place is no other Fennup, and nothing is written through it.
TEST(InstallLock, ALeftOrLinkedLockIsNoOtherUpdater) {
    TempDir dir;
    const fs::path lock = dir.path() / "fennup.lock";
    // An ordinary lock file with no live holder does not block a new lock.
    std::ofstream(lock) << "left";
    EXPECT_TRUE(update::InstallLock(dir.path().string()).held());
    fs::remove(lock);
    const fs::path target = dir.path() / "elsewhere";
    std::ofstream(target) << "kept";
    // A symlink in place of the lock file: taking the lock replaces the link with a real file and
    // leaves the target's content unchanged. While it is held, a second lock is still kept out.
    fs::create_symlink(target, lock);
    {
        const update::InstallLock linked(dir.path().string());
        EXPECT_TRUE(linked.held());
        EXPECT_FALSE(fs::is_symlink(lock));
        EXPECT_FALSE(update::InstallLock(dir.path().string()).held());
    }
    EXPECT_EQ(testing_support::ReadBytes(target.string()), "kept");
}

}  // namespace
