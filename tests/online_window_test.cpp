/*
 * Tests the main window's online archive dialog against one local DICOM server, started once per
 * suite and loaded with four images in two studies. Each test gets its own temporary folder, which
 * serves as the settings home and the program folder, and its own scripted prompts. SetUp opens
 * the dialog through its menu command. The helpers find controls by an object name equal to the
 * control's numeric id. The tests cover search, series listed on demand, retrieval into the cache
 * and catalogue, sending, refused or silent archives, and saving archive settings.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>

#include "corvane/app/control_ids.h"
#include "corvane/app/tarnbrook_dlg.h"
#include "corvane/online/node_store.h"
#include "platform/core/scripted_prompts.h"
#include "tests/support/dicom_fixture.h"
#include "tests/support/hostile_archive.h"
#include "tests/support/orthanc_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

using namespace corvane;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// Three of the uploaded images belong to this study across two series, and one belongs to
// kOtherStudy, so an unfiltered search lists two studies.
constexpr const char* kStudy = "1.2.826.0.1.3680043.9.7433.5";
constexpr const char* kOtherStudy = "1.2.826.0.1.3680043.9.7433.6";

// Run from a program folder of the test's own, where the online cache goes.
class OnlineWindow : public ::testing::Test {
  protected:
    // The server outlives every test in the suite. The image files exist only in the local TempDir
    // until they are uploaded, and a failed upload makes the ASSERT return early from setup.
    static void SetUpTestSuite() {
        server_ = new testing_support::OrthancServer();
        TempDir files;
        struct Image {
            const char* study;
            const char* series;
            const char* patient;
            int number;
        };
        const Image images[] = {
            {kStudy, "1.2.826.0.1.3680043.9.7433.5.1", "Doe^Jane", 1},
            {kStudy, "1.2.826.0.1.3680043.9.7433.5.1", "Doe^Jane", 2},
            {kStudy, "1.2.826.0.1.3680043.9.7433.5.2", "Doe^Jane", 1},
            {kOtherStudy, "1.2.826.0.1.3680043.9.7433.6.1", "Roe^Rick", 1},
        };
        for (const Image& image : images) {
            testing_support::DicomFixture fixture =
                testing_support::DicomFixture::Basic(image.patient);
            // The instance UID is the series UID plus the image number, so it is unique per image;
            // for example "...7433.5.1" and 2 give "...7433.5.1.2".
            const std::string sop = std::string(image.series) + "." + std::to_string(image.number);
            // These are the standard DICOM tags for study, series and instance UIDs, study date,
            // study description, patient ID, series number and instance number. The series number
            // is the last character of the series UID: "...5.2" gives "2".
            fixture.With(0x0020, 0x000D, "UI", image.study)
                .With(0x0020, 0x000E, "UI", image.series)
                .With(0x0008, 0x0018, "UI", sop)
                .With(0x0008, 0x0020, "DA", "20240105")
                .With(0x0008, 0x1030, "LO", "Brain")
                .With(0x0010, 0x0020, "LO", image.patient)
                .With(0x0020, 0x0011, "IS", std::string(1, std::string(image.series).back()))
                .With(0x0020, 0x0013, "IS", std::to_string(image.number));
            // The file is named after its instance UID, so no two images share a path.
            const std::string path = files.File(sop + ".dcm");
            testing_support::WriteDicom(path, fixture);
            ASSERT_TRUE(server_->Upload(path));
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        // The saved archives go to a settings folder of the test's own.
        ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
        fs::create_directories(dir_.path() / "res");
        // A program folder of its own: tests running at once each get their own title channel.
        window_ = std::make_unique<CTarnbrookDlg>(&prompts_, false, dir_.path().string());
        window_->show();
        // The command is found by the action's object name, which is its id; the dialog pointer
        // can only be read after the action has run.
        window_->findChild<QAction*>(QString::number(id::kCommandOnlineDatabase))->trigger();
        dialog_ = window_->onlineDatabase();
        ASSERT_NE(dialog_, nullptr);
        ASSERT_TRUE(dialog_->isVisible());
    }
    void TearDown() override {
        window_.reset();
        ::unsetenv("XDG_CONFIG_HOME");
    }

    // Searches the online dialog unless another parent is given. It returns null when no child has
    // that id as its name.
    template <typename T>
    T* Control(int id, const QObject* in = nullptr) const {
        return (in ? in : dialog_)->findChild<T*>(QString::number(id));
    }
    QTreeWidget* Results() const { return Control<QTreeWidget>(id::kOnlineResults); }
    // A disabled Search button is read as a query still in progress.
    bool Working() const { return !Control<QPushButton>(id::kOnlineSearch)->isEnabled(); }
    // Sets the archive field's free text, which may be a saved name, an address or invalid, and
    // then starts the search.
    void Search(const std::string& node) {
        Control<QComboBox>(id::kOnlineNode)->setEditText(QString::fromStdString(node));
        Control<QPushButton>(id::kOnlineSearch)->click();
    }

    static testing_support::OrthancServer* server_;
    TempDir dir_;
    // Declared after dir_ so that the folder exists when this member is built from its path.
    testing_support::InFolder inProgramFolder_{dir_.path()};
    platform::ScriptedPrompts prompts_;
    // Declared after prompts_, which it points at, so it is destroyed before them.
    std::unique_ptr<CTarnbrookDlg> window_;
    QDialog* dialog_ = nullptr;
};

testing_support::OrthancServer* OnlineWindow::server_ = nullptr;

TEST_F(OnlineWindow, FoundStudiesShowTheirSeriesAndARetrievedStudyIsScanned) {
    Control<QLineEdit>(id::kOnlinePatient)->setText("Doe*");
    Search(server_->Node());
    // The "Doe*" filter matches only Jane's study, so the result list holds one row.
    ASSERT_EVENTUALLY(!Working() && Results()->topLevelItemCount() == 1);
    QTreeWidgetItem* study = Results()->topLevelItem(0);
    EXPECT_EQ(study->text(0), "Doe^Jane");
    EXPECT_EQ(study->text(1), "20240105");
    EXPECT_EQ(study->text(2), "Brain");
    // Column 4 counts series and column 5 counts images: Jane has series 1 with two images and
    // series 2 with one.
    EXPECT_EQ(study->text(4), "2");     // series
    EXPECT_EQ(study->text(5), "3");     // images
    EXPECT_EQ(study->childCount(), 0);  // series are asked for when the study opens
    study->setExpanded(true);
    ASSERT_EVENTUALLY(study->childCount() == 2);
    // The two children's order is not fixed, so the test checks only their sum, 2 + 1.
    EXPECT_EQ(study->child(0)->text(5).toInt() + study->child(1)->text(5).toInt(), 3);
    EXPECT_TRUE(prompts_.Messages().empty());

    study->setSelected(true);
    // The list's archive is the one retrieved from, whatever the field says now.
    Control<QComboBox>(id::kOnlineNode)->setEditText("nonsense");
    Control<QPushButton>(id::kOnlineRetrieve)->click();
    // The study enters the catalogue as a drop of its folder would.
    ASSERT_EVENTUALLY(!Working() && !window_->threadRunning() &&
                      window_->catalogue()->Read()->series.Count() == 2);
    EXPECT_EQ(window_->catalogue()->Read()->patients.size(), 1u);
    // Counts the cached files under online/<study UID>; all three of Jane's images should be
    // there.
    std::size_t cached = 0;
    for ([[maybe_unused]] const auto& entry :
         fs::directory_iterator(dir_.path() / "online" / kStudy))
        ++cached;
    EXPECT_EQ(cached, 3u);
    // The streamed message is evaluated only when the expectation fails, which is exactly when
    // index 0 exists.
    EXPECT_TRUE(prompts_.Messages().empty()) << prompts_.Messages()[0];
}

// File > Send Series to Archive...: the shown series goes to the archive
// named by its saved name, and a search there finds it.
TEST_F(OnlineWindow, TheShownSeriesIsSentToTheArchiveChosenByName) {
    // This study is not on the server until the test sends it: one series with two images.
    const std::string study = "1.2.826.0.1.3680043.9.7433.7";
    const fs::path folder = dir_.path() / "to-send";
    fs::create_directories(folder);
    for (int i = 1; i <= 2; ++i) {
        testing_support::DicomFixture f = testing_support::DicomFixture::Basic("Sent^Sue");
        f.With(0x0020, 0x000D, "UI", study)
            .With(0x0020, 0x000E, "UI", study + ".1")
            .With(0x0008, 0x0018, "UI", study + ".1." + std::to_string(i))
            .With(0x0020, 0x0013, "IS", std::to_string(i));
        testing_support::WriteDicom((folder / (std::to_string(i) + ".dcm")).string(), f);
    }
    online::OnlineNode saved = *online::ParseInlineNode(server_->Node());
    saved.name = "Our PACS";
    // SaveNodes returns an empty string on success.
    ASSERT_EQ(online::SaveNodes(online::DefaultNodesFile(), {saved}), "");
    window_->OnDropFiles({folder.string()});
    ASSERT_EVENTUALLY(!window_->threadRunning() &&
                      window_->catalogue()->Read()->series.Count() == 1);
    ASSERT_EVENTUALLY(window_->currentSeries() == 0);

    // The queued pick answers the archive-choice prompt with the saved name.
    prompts_.QueuePick("Our PACS");
    window_->findChild<QAction*>(QString::number(id::kCommandSend))->trigger();
    // rfind at position 0 tests for the "Sent " prefix.
    ASSERT_EVENTUALLY(!prompts_.Messages().empty() &&
                      prompts_.Messages().back().rfind("Sent ", 0) == 0);
    // The report names the archive's address, not its saved name.
    EXPECT_EQ(prompts_.Messages().back(), "Sent 2 of 2 files to " + server_->Node());

    Control<QLineEdit>(id::kOnlinePatient)->setText("Sent*");
    Search(server_->Node());
    ASSERT_EVENTUALLY(!Working() && Results()->topLevelItemCount() == 1);
    EXPECT_EQ(Results()->topLevelItem(0)->text(5), "2");
}

TEST_F(OnlineWindow, AnArchiveThatRefusesIsToldAndTheWindowGoesOn) {
    // An invalid node is rejected before any query starts, so the message is already present
    // without waiting.
    Search("nonsense");
    EXPECT_EQ(prompts_.Messages(),
              std::vector<std::string>{
                  "Choose a saved archive, or enter one as AE title@host:port (for example "
                  "PACS@10.0.0.5:104) or as a DICOMweb URL"});
    // The server's real port with a wrong called AE title, which makes the server refuse the
    // association.
    Search("WRONG@127.0.0.1:" + std::to_string(server_->dicomPort()));
    ASSERT_EVENTUALLY(!Working() && prompts_.Messages().size() == 2);
    EXPECT_NE(prompts_.Messages()[1].find("refused the association"), std::string::npos);
    EXPECT_EQ(Results()->topLevelItemCount(), 0);
    Search(server_->Node());
    // An empty patient field matches both uploaded studies.
    ASSERT_EVENTUALLY(!Working() && Results()->topLevelItemCount() == 2);
}

// An archive that never answers for a study's series: Cancel is there and
// stops the query, and the window says so without a message.
TEST_F(OnlineWindow, ASeriesQueryIsCancelled) {
    // This archive answers the study search but never answers the series query.
    testing_support::HostileArchive archive(
        testing_support::HostileArchive::Behaviour::SilentSeries);
    Search(archive.Node());
    ASSERT_EVENTUALLY(!Working() && Results()->topLevelItemCount() == 1);
    auto* cancel = Control<QPushButton>(id::kOnlineCancel);
    // Cancel stays disabled while nothing is running.
    EXPECT_FALSE(cancel->isEnabled());
    // Expanding the row starts the series query that never returns, which enables Cancel.
    Results()->topLevelItem(0)->setExpanded(true);
    ASSERT_TRUE(cancel->isEnabled());
    cancel->click();
    ASSERT_EVENTUALLY(!cancel->isEnabled());
    EXPECT_EQ(Control<QLabel>(id::kOnlineStatus)->text(), "Stopped");
    EXPECT_EQ(Results()->topLevelItem(0)->childCount(), 0);
    EXPECT_TRUE(prompts_.Messages().empty()) << prompts_.Messages().front();
}

TEST_F(OnlineWindow, AnArchiveIsSetUpTestedSavedAndSearchedByName) {
    Control<QPushButton>(id::kOnlineArchives)->click();
    QDialog* archives = dialog_->findChild<QDialog*>("onlineArchives");
    ASSERT_NE(archives, nullptr);
    ASSERT_TRUE(archives->isVisible());
    auto field = [&](int id) { return Control<QLineEdit>(id, archives); };
    auto status = [&] { return Control<QLabel>(id::kArchiveStatus, archives)->text(); };
    // Clicks Test and waits until the button is enabled again. It returns false if that does not
    // happen within the wait limit.
    auto test = [&] {
        Control<QPushButton>(id::kArchiveTest, archives)->click();
        return QTest::qWaitFor(
            [&] { return Control<QPushButton>(id::kArchiveTest, archives)->isEnabled(); },
            testing_support::WaitMilliseconds());
    };
    // A first archive is offered to fill in; make it the DIMSE one.
    ASSERT_EQ(Control<QListWidget>(id::kArchiveList, archives)->count(), 1);
    field(id::kArchiveName)->setText("Local DIMSE");
    field(id::kArchiveAeTitle)->setText("ORTHANC");
    field(id::kArchiveHost)->setText("127.0.0.1");
    Control<QSpinBox>(id::kArchivePort, archives)->setValue(server_->dicomPort());
    field(id::kArchiveOurAeTitle)->setText("CORVANE");
    ASSERT_TRUE(test());
    EXPECT_EQ(status(), "The archive answered.");

    Control<QPushButton>(id::kArchiveNew, archives)->click();
    field(id::kArchiveName)->setText("Local web");
    // Index 1 selects the web protocol, which disables the AE title field.
    Control<QComboBox>(id::kArchiveProtocol, archives)->setCurrentIndex(1);
    EXPECT_FALSE(field(id::kArchiveAeTitle)->isEnabled());
    // The URL is entered with a trailing slash; the saved URL checked later has none.
    field(id::kArchiveUrl)->setText(QString::fromStdString(server_->WebUrl() + "/"));
    field(id::kArchiveUser)->setText(testing_support::OrthancServer::kUser);
    field(id::kArchivePassword)->setText("guess");
    ASSERT_TRUE(test());
    EXPECT_TRUE(status().contains("check the user name and password")) << status().toStdString();
    field(id::kArchivePassword)->setText(testing_support::OrthancServer::kPassword);
    ASSERT_TRUE(test());
    EXPECT_EQ(status(), "The archive answered.");

    Control<QPushButton>(id::kArchiveSave, archives)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog_->findChild<QDialog*>("onlineArchives"); },
                                testing_support::WaitMilliseconds()));
    const std::string file = corvane::online::DefaultNodesFile();
    struct stat saved {};
    ASSERT_EQ(::stat(file.c_str(), &saved), 0);
    // The saved archive file, which holds the password, must be readable and writable only by its
    // owner.
    EXPECT_EQ(saved.st_mode & 0777, 0600u);
    const auto nodes = corvane::online::LoadNodes(file);
    ASSERT_EQ(nodes.size(), 2u);
    // The first saved node is the DIMSE archive, whose address matches the server's node string.
    EXPECT_EQ(nodes[0].Address(), server_->Node());
    EXPECT_EQ(nodes[1].url, server_->WebUrl());

    // Both are offered by name, and a search by name goes through DICOMweb.
    QComboBox* node = Control<QComboBox>(id::kOnlineNode);
    // The combo box lists the two saved archives by name, in saved order.
    ASSERT_EQ(node->count(), 2);
    EXPECT_EQ(node->itemText(1), "Local web");
    Search("Local web");
    ASSERT_EVENTUALLY(!Working() && Results()->topLevelItemCount() == 2);
    EXPECT_TRUE(prompts_.Messages().empty()) << prompts_.Messages()[0];
}

}  // namespace
