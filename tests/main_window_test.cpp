/*
 * Drives the main study-browser dialog end to end under GoogleTest and Qt's test tools, with
 * ScriptedPrompts answering every file picker and message box and recording each message shown.
 * The MainWindow fixture builds and shows a window in a temporary folder. Each test writes DICOM
 * files with DicomFixture, starts a scan, load or drop, waits with WaitIdle until the worker
 * thread has ended, and then checks list cells, the status line, actions and the viewers the
 * window opened. Some tests hold the worker inside a message-box callback, which lets them act
 * while a scan is known to be running. Later groups cover layout, the update check, discs read
 * through a DICOMDIR and linked viewers.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "common/update/release_manifest.h"
#include "common/version/version_file.h"
#include "corvane/app/about_dlg.h"
#include "corvane/app/control_ids.h"
#include "corvane/app/dicom_export_dlg.h"
#include "corvane/app/image_box_dlg.h"
#include "corvane/app/reformat_dlg.h"
#include "corvane/app/scan_command.h"
#include "corvane/app/tarnbrook_dlg.h"
#include "corvane/app/window_layout.h"
#include "corvane/catalogue/builder.h"
#include "corvane/controls/tarn_list_ctrl.h"
#include "corvane/imaging/grey_bitmap.h"
#include "platform/core/scripted_prompts.h"
#include "tests/support/compare_study.h"
#include "tests/support/dicom_fixture.h"
#include "tests/support/local_server.h"
#include "tests/support/signing_key.h"
#include "tests/support/standin_helper.h"
#include "tests/support/temp_dir.h"
#include "tests/support/viewer_input.h"
#include "tests/support/wait.h"

using namespace corvane;
using testing_support::DicomFixture;
using testing_support::TempDir;

namespace {

// Starts from a basic fixture for the patient and sets four standard DICOM tags: Patient ID,
// Instance Number, Series Number and Protocol Name. It returns the path so calls can sit inline in
// a list of files.
std::string WriteImage(const std::string& path, const std::string& patient, int instance,
                       const std::string& series, const std::string& protocol) {
    DicomFixture f = DicomFixture::Basic(patient);
    // The ID is "ID-" plus the first three characters of the name, so a test can rebuild it from
    // the name cell. A name shorter than three characters is used whole, because substr stops at
    // the end of the string.
    f.With(0x0010, 0x0020, "LO", "ID-" + patient.substr(0, 3));
    f.With(0x0020, 0x0013, "IS", std::to_string(instance))
        .With(0x0020, 0x0011, "IS", series)
        .With(0x0018, 0x1030, "LO", protocol);
    testing_support::WriteDicom(path, f);
    return path;
}

// visualRect is in viewport coordinates, so the click goes to the viewport and not to the list
// widget. Clicking the centre of the row's first cell selects that row as a user would.
void ClickRow(CTarnListCtrl* list, int row) {
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// Each test gets a fresh window, a fresh temporary folder and a fresh script of prompt answers. No
// state is carried from one test to the next, apart from settings the window itself stores, which
// the tests that change them set back.
class MainWindow : public ::testing::Test {
  protected:
    // The update tests pass true as the second argument and then wait on updateCheckRunning. Every
    // test in this fixture passes false.
    void SetUp() override {
        // Started from a folder of its own: pictures and version file come
        // from beside the program.
        testing_support::InFolder programFolder(dir_.path());
        // A program folder of its own: tests running at once each get their own title channel.
        window_ = std::make_unique<CTarnbrookDlg>(&prompts_, false, dir_.path().string());
        // The window must be shown for geometry, visibility checks, grabs and mouse clicks on its
        // controls to mean anything.
        window_->show();
    }
    // The window goes first, while dir_, prompts_ and the atomics still exist, because message-box
    // callbacks capture this and may still be running in the worker while the window shuts down.
    void TearDown() override { window_.reset(); }

    // Controls are found by object name, which is the decimal form of their id. A wrong type or an
    // unknown id gives nullptr.
    template <typename T>
    T* Control(int id) const {
        return window_->findChild<T*>(QString::number(id));
    }
    CTarnListCtrl* List(int id) const { return Control<CTarnListCtrl>(id); }
    // An empty cell gives an empty string rather than a null dereference, so a missing item only
    // makes the comparison fail.
    QString Cell(int list, int row, int column) const {
        QTableWidgetItem* item = List(list)->item(row, column);
        return item ? item->text() : QString();
    }
    // This is a fatal assertion, so callers wrap it in ASSERT_NO_FATAL_FAILURE. That stops the
    // test when the worker never finishes, instead of going on to check a half-filled window.
    void WaitIdle() { ASSERT_EVENTUALLY(!window_->threadRunning()); }

    // A study folder: two patients, three series.
    std::string MakeStudy() {
        const auto folder = dir_.path() / "study";
        std::filesystem::create_directories(folder);
        WriteImage((folder / "a1.dcm").string(), "Doe^Jane", 2, "1", "Head");
        WriteImage((folder / "a2.dcm").string(), "Doe^Jane", 1, "1", "Head");
        WriteImage((folder / "b1.dcm").string(), "Doe^Jane", 1, "2", "Neck");
        WriteImage((folder / "c1.dcm").string(), "Roe^Rick", 1, "9", "Knee");
        return folder.string();
    }

    // The folder must be queued before the click, because the click asks the picker for its folder
    // right away and takes the next queued answer.
    void ScanFolder(const std::string& folder) {
        prompts_.QueuePick(folder);
        Control<QPushButton>(id::kScanFolder)->click();
    }

    // Makes the worker wait inside its next question until released, so a
    // test can act while the scan is known to be running.
    void HoldAtQuestion() {
        // Only the "..., continue?" question about an unreadable file is held. Every other message
        // passes through at once, so ordinary boxes shown during the test are not blocked.
        prompts_.SetOnMessageBox([this](const std::string& text) {
            if (text.find(", continue?") == std::string::npos) return;
            atQuestion_ = true;
            // Polls every 2 ms. The wait ends either when the test sets release_ or when the
            // window dismisses the question itself, for example while it is closing.
            while (!release_ && !prompts_.QuestionDismissed())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Set once the callback stops waiting. The closing test uses it to show that the
            // worker was let out of its question.
            leftQuestion_ = true;
        });
    }

    // Drops four study files and then an unreadable one (and laterFiles
    // more images) in that order, and waits until the worker is held at its
    // question about the unreadable file.
    void StartHeldScan(int laterFiles = 0) {
        // The unreadable file comes fifth and the later images come after it. This ensures the
        // worker has read the four study files before the question, and that a cancel or close at
        // the question can leave the later files unread.
        const auto folder = dir_.path() / "held";
        std::filesystem::create_directories(folder);
        std::vector<std::string> files = {
            WriteImage((folder / "a1.dcm").string(), "Doe^Jane", 2, "1", "Head"),
            WriteImage((folder / "a2.dcm").string(), "Doe^Jane", 1, "1", "Head"),
            WriteImage((folder / "b1.dcm").string(), "Doe^Jane", 1, "2", "Neck"),
            WriteImage((folder / "c1.dcm").string(), "Roe^Rick", 1, "9", "Knee"),
            (folder / "bad.txt").string()};
        // 300 'x' bytes make a file the reader rejects, which puts the question on screen.
        testing_support::WriteBytes(files.back(), std::string(300, 'x'));
        for (int i = 0; i < laterFiles; ++i) {
            files.push_back(WriteImage((folder / ("late" + std::to_string(i) + ".dcm")).string(),
                                       "Late^Patient", i, "5", "Late"));
        }
        // The hook must be installed before the drop, otherwise the worker could reach the
        // question before anything holds it.
        HoldAtQuestion();
        window_->OnDropFiles(files);
        // Returns only once the callback is inside its wait, so the caller knows the worker is
        // parked at the question.
        ASSERT_EVENTUALLY(atQuestion_.load());
    }

    // Declared first so it is destroyed last, after the window and the prompts that may still
    // refer to files inside it.
    TempDir dir_;
    platform::ScriptedPrompts prompts_;
    std::unique_ptr<CTarnbrookDlg> window_;
    // Atomics, because the message-box callback writes and reads them on the worker's side while
    // the test thread polls them.
    std::atomic<bool> atQuestion_{false};
    std::atomic<bool> release_{false};
    std::atomic<bool> leftQuestion_{false};
};

// Checks the state of a fresh window before any scan: its title, that no message was shown, the
// defaults of the grouping check boxes, an empty status line, the list headers and two disabled
// commands.
TEST_F(MainWindow, StartsWithItsControlsAndInitialState) {
    // The version file beside the program: the build's own.
    EXPECT_EQ(window_->windowTitle(), "Corvane 1.1.6");
    EXPECT_TRUE(prompts_.Messages().empty()) << ::testing::PrintToString(prompts_.Messages());
    EXPECT_FALSE(Control<QCheckBox>(id::kSliceLocation)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(id::kSeriesNo)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(id::kInstanceNumber)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(id::kSeriesTime)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(id::kProtocolName)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(id::kSequenceName)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(id::kWholeSequence)->isChecked());
    EXPECT_EQ(Control<QLineEdit>(id::kImageIndex)->text(), "0");
    EXPECT_EQ(Control<QLabel>(id::kStatusLine)->text(), "");
    // The header text is checked exactly as the window shows it.
    EXPECT_EQ(List(id::kSeriesList)->horizontalHeaderItem(1)->text(), "Protocal Name");
    EXPECT_EQ(List(id::kHeaderList)->columnCount(), 3);
    // Nothing to view yet, and the empty preview says what to do (dark text
    // below the no-image picture).
    for (const char* command : {"openViewer", "reformat"})
        EXPECT_FALSE(window_->findChild<QAction*>(command)->isEnabled()) << command;
    // Counts the pixels darker than grey 64 in the lower third of the preview, leaving out a
    // 4-pixel border. More than 50 such pixels means text was drawn there.
    const QImage preview = Control<QWidget>(id::kPreviewFrame)->grab().toImage();
    int dark = 0;
    for (int y = preview.height() * 2 / 3; y < preview.height() - 4; ++y)
        for (int x = 4; x < preview.width() - 4; ++x) dark += qGray(preview.pixel(x, y)) < 64;
    EXPECT_GT(dark, 50);
}

// Runs without the fixture because the version file must be written before the window is built, in
// a folder the window is started from.
TEST(MainWindowVersion, TheTitleShowsTheVersionFilesVersion) {
    TempDir dir;
    const auto previous = std::filesystem::current_path();
    // The version file is written by a relative name, so the current folder must be the temporary
    // one while it is written and while the window reads it.
    std::filesystem::current_path(dir.path());
    testing_support::WriteBytes(
        version::kVersionFileName,
        std::string("\x4D\x08\x0F\x4D\x0B\x1D\x01\0\0\0\x02\0\0\0\x09\0\0\0", 18));
    platform::ScriptedPrompts prompts;
    CTarnbrookDlg window(&prompts, false, dir.path().string());
    // Restored right after the window is built, so that later tests do not run inside a folder
    // that is removed when dir goes.
    std::filesystem::current_path(previous);
    EXPECT_EQ(window.windowTitle(), "Corvane 1.2.9");
    EXPECT_TRUE(prompts.Messages().empty());
}

// A complete scan of MakeStudy's folder: the patient and series rows, the image counts, the owner
// column, the commands that come back and the folder edit.
TEST_F(MainWindow, ScanFillsPatientAndSeriesRows) {
    const std::string folder = MakeStudy();
    ScanFolder(folder);
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    // Rows stand in reading order, which is the file system's.
    ASSERT_EQ(List(id::kPatientList)->rowCount(), 2);
    // The Patient ID of the file that created the patient.
    EXPECT_EQ(Cell(id::kPatientList, 0, 0), "ID-" + Cell(id::kPatientList, 0, 1).left(3));
    EXPECT_EQ(Cell(id::kPatientList, 0, 2), "F");
    // Which patient is listed first depends on the catalogue's first patient, so the expected
    // order is chosen from that patient rather than fixed.
    EXPECT_EQ((QStringList{Cell(id::kPatientList, 0, 1), Cell(id::kPatientList, 1, 1)}.join(',')),
              window_->catalogue()->Read()->patients[0].name == "Doe^Jane" ? "Doe^Jane,Roe^Rick"
                                                                           : "Roe^Rick,Doe^Jane");
    ASSERT_EQ(List(id::kSeriesList)->rowCount(), 3);
    const int rows = List(id::kSeriesList)->rowCount();
    int images = 0;
    // Column 2 holds each series' image count. 2 + 1 + 1 add up to the 4 files written.
    for (int row = 0; row < rows; ++row) images += Cell(id::kSeriesList, row, 2).toInt();
    EXPECT_EQ(images, 4);
    // With no patient chosen each row says whose series it is, and every
    // column is in sight without scrolling sideways.
    QStringList owners;
    // Column 6 names the series' patient. Sorting makes the check independent of the row order.
    for (int row = 0; row < rows; ++row) owners << Cell(id::kSeriesList, row, 6);
    owners.sort();
    EXPECT_EQ(owners.join(','), "Doe^Jane,Doe^Jane,Roe^Rick");
    // A maximum of 0 means the horizontal scroll bar has no range, so every column fits in the
    // list's width.
    EXPECT_EQ(List(id::kSeriesList)->horizontalScrollBar()->maximum(), 0);
    for (const char* command : {"openViewer", "reformat"})
        EXPECT_TRUE(window_->findChild<QAction*>(command)->isEnabled()) << command;
    EXPECT_TRUE(Control<QPushButton>(id::kScanFolder)->isEnabled());
    // The progress dialog is hidden once the worker has ended.
    EXPECT_FALSE(window_->progressDialog()->isVisible());
    EXPECT_EQ(Control<QLineEdit>(id::kFolderEdit)->text().toStdString(), folder);
}

// While the worker is held at its question, the rows for the four files read before it are already
// listed: 3 series and 2 patients.
TEST_F(MainWindow, RowsAppearWhileTheScanRuns) {
    ASSERT_NO_FATAL_FAILURE(StartHeldScan());
    // Everything read before the bad file is listed while the worker waits.
    EXPECT_EQ(List(id::kSeriesList)->rowCount(), 3);
    EXPECT_EQ(List(id::kPatientList)->rowCount(), 2);
    EXPECT_TRUE(window_->threadRunning());
    // Lets the callback return so the scan finishes before the window is torn down.
    release_ = true;
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
}

// A file open, a drop and a folder scan are each refused while a scan runs, and each refusal shows
// the same message, so it appears 3 times.
TEST_F(MainWindow, SecondCommandDuringAScanIsRefused) {
    ASSERT_NO_FATAL_FAILURE(StartHeldScan());
    Control<QPushButton>(id::kOpenFile)->click();
    window_->OnDropFiles({dir_.path().string()});
    ScanFolder(dir_.path().string());
    const auto messages = prompts_.Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Please wait. A thread is running"), 3);
    // A refused scan leaves its button disabled until the running scan ends.
    EXPECT_FALSE(Control<QPushButton>(id::kScanFolder)->isEnabled());
    release_ = true;
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    EXPECT_TRUE(Control<QPushButton>(id::kScanFolder)->isEnabled());
}

// Cancelling at the question stops the worker, keeps the rows already listed, and leaves a window
// in which the next scan works.
TEST_F(MainWindow, CancelMidScanKeepsWhatWasRead) {
    ASSERT_NO_FATAL_FAILURE(StartHeldScan(5));
    const int rowsBefore = List(id::kSeriesList)->rowCount();
    window_->progressDialog()->findChild<QPushButton*>("2")->click();  // posts 1154
    ASSERT_EVENTUALLY(!window_->threadRunning());
    EXPECT_TRUE(Control<QPushButton>(id::kScanFolder)->isEnabled());
    EXPECT_FALSE(window_->progressDialog()->isVisible());
    // The stopped worker's end message ends the cancel (the commands come
    // back) and changes nothing else; a new scan then runs normally.
    ASSERT_EVENTUALLY(Control<QPushButton>(id::kOpenFile)->isEnabled());
    EXPECT_EQ(List(id::kSeriesList)->rowCount(), rowsBefore);
    // The five later files belong to a third patient, so fewer than three patients shows that none
    // of them was read.
    EXPECT_LT(window_->catalogue()->Read()->patients.size(), 3u);  // the late files were not read
    // Clears the hold, so no message of the next scan is caught by the old callback.
    prompts_.SetOnMessageBox({});
    ScanFolder(MakeStudy());
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    // The new scan lists MakeStudy's 2 patients, so its rows replaced those of the cancelled scan.
    EXPECT_EQ(List(id::kPatientList)->rowCount(), 2);
}

// A folder holding only an unreadable file: answering No to the question ends the scan. The
// question is the last message, with the file's path, a blank line and the reader's error.
TEST_F(MainWindow, ReaderErrorAsksAndNoEndsTheScan) {
    const auto folder = dir_.path() / "one";
    std::filesystem::create_directories(folder);
    testing_support::WriteBytes((folder / "bad.txt").string(), std::string(300, 'x'));
    prompts_.QueueAnswer(platform::BoxAnswer::No);
    ScanFolder(folder.string());
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    const auto messages = prompts_.Messages();
    // The question text is checked in full: path, two newlines, then the reason and ", continue?".
    EXPECT_EQ(messages.back(), (folder / "bad.txt").string() + "\n\nNot a DICOM file, continue?");
}

// The scan stops at the unreadable file, so series 1 holds only one of its two images and is
// marked incomplete in the list, in the status line, in the viewer's title and in its overlay.
TEST_F(MainWindow, ASeriesTheScanLeftIncompleteIsMarked) {
    const auto folder = dir_.path() / "part";
    std::filesystem::create_directories(folder);
    WriteImage((folder / "a1.dcm").string(), "Doe^Jane", 1, "1", "Head");
    testing_support::WriteBytes((folder / "b.txt").string(), std::string(300, 'x'));
    WriteImage((folder / "c2.dcm").string(), "Doe^Jane", 2, "1", "Head");
    prompts_.QueueAnswer(platform::BoxAnswer::No);
    ScanFolder(folder.string());
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    EXPECT_EQ(Cell(id::kSeriesList, 0, 2), "1 (incomplete)");
    // 1 of 3: only the first file was read before No ended the scan, and neither the unreadable
    // file nor the second image counts as read.
    EXPECT_EQ(Control<QLabel>(id::kStatusLine)->text(),
              "1 of 3 files were read; series marked (incomplete) may lack images");
    ClickRow(List(id::kSeriesList), 0);
    // The image's path keeps the word in sight.
    EXPECT_EQ(Control<QLabel>(id::kStatusLine)->text().toStdString(),
              (folder / "a1.dcm").string() + "  (incomplete: the scan read 1 of 3 files)");
    // A click on the corner icon opens a viewer. The 5-pixel shift matches the one the placement
    // test adds to its pixel positions inside the frame.
    QTest::mouseClick(Control<QWidget>(id::kPreviewFrame), Qt::LeftButton, {},
                      window_->cornerIconCentre() + QPoint(5, 5));
    auto* viewer = window_->findChild<CTarnImageBoxDlg*>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->windowTitle().endsWith("Head (incomplete)"))
        << viewer->windowTitle().toStdString();
    // The overlay's first value is the image position out of the series' count, followed by the
    // mark.
    EXPECT_EQ(viewer->InformationValues().front(), "1/1 (incomplete)");
    // A scan that runs through marks nothing.
    ScanFolder(MakeStudy());
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    // MakeStudy's folder has no unreadable file, so no series of the new scan carries the mark.
    EXPECT_EQ(Cell(id::kSeriesList, 0, 2).contains("incomplete"), false);
}

// Three unreadable files and one image. Yes to All answers the first question. The other two
// errors are not asked about but listed together in one box once the scan has ended, and the good
// file is still read.
TEST_F(MainWindow, YesToAllListsTheLaterErrorsInOneBoxAtTheEnd) {
    const auto folder = dir_.path() / "errors";
    std::filesystem::create_directories(folder);
    for (const char* name : {"bad1.txt", "bad2.txt", "bad3.txt"}) {
        testing_support::WriteBytes((folder / name).string(), std::string(300, 'x'));
    }
    WriteImage((folder / "good.dcm").string(), "Doe^Jane", 1, "1", "Head");
    prompts_.QueueAnswer(platform::BoxAnswer::YesToAll);
    ScanFolder(folder.string());
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    // The end box may come after the worker is idle, so the wait is for exactly two messages: the
    // first question and the summary.
    ASSERT_EVENTUALLY(prompts_.Messages().size() == 2);
    const std::string end = prompts_.Messages().back();
    EXPECT_EQ(end.rfind("2 more files could not be read and were skipped\n\n", 0), 0u) << end;
    // The header ends in "\n\n" and the two error lines are joined by one more "\n": 2 + 1 = 3.
    EXPECT_EQ(std::count(end.begin(), end.end(), '\n'), 3) << end;  // a line for each
    EXPECT_NE(end.find("bad2.txt: Not a DICOM file"), std::string::npos) << end;
    EXPECT_NE(end.find("bad3.txt: Not a DICOM file"), std::string::npos) << end;
    EXPECT_EQ(List(id::kPatientList)->rowCount(), 1);
}

// Opening one file after a scan builds a new catalogue with that file's single patient and series,
// lists its header tags, and shows its path in the status line.
TEST_F(MainWindow, OpenFileReplacesTheCatalogue) {
    ScanFolder(MakeStudy());
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    const CTarnCatalog* before = window_->catalogue();
    prompts_.QueuePick(WriteImage(dir_.File("single.dcm"), "Single^Sam", 1, "3", "Spine"));
    Control<QPushButton>(id::kOpenFile)->click();
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    // A different object shows the catalogue was replaced rather than added to.
    EXPECT_NE(window_->catalogue(), before);
    ASSERT_EQ(List(id::kPatientList)->rowCount(), 1);
    EXPECT_EQ(Cell(id::kPatientList, 0, 1), "Single^Sam");
    ASSERT_EQ(List(id::kSeriesList)->rowCount(), 1);
    EXPECT_EQ(Cell(id::kSeriesList, 0, 1), "Spine");
    // More than 10 header rows shows the opened file's tags were listed without a series being
    // clicked.
    EXPECT_GT(List(id::kHeaderList)->rowCount(), 10);
    EXPECT_EQ(Control<QLabel>(id::kStatusLine)->text().toStdString(), dir_.File("single.dcm"));
}

// One drop with a file and a folder reads both: 1 + 2 patients and 1 + 3 series. The dropped file
// comes first, so its patient takes the first row.
TEST_F(MainWindow, DropOfAFileAndAFolderScansBoth) {
    const std::string folder = MakeStudy();
    const std::string extra = WriteImage(dir_.File("extra.dcm"), "Extra^Eve", 1, "4", "Hand");
    window_->OnDropFiles({extra, folder});
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    EXPECT_EQ(List(id::kPatientList)->rowCount(), 3);
    EXPECT_EQ(Cell(id::kPatientList, 0, 1), "Extra^Eve");
    EXPECT_EQ(List(id::kSeriesList)->rowCount(), 4);
}

// Two files with an empty patient name and the same Patient ID become one patient shown as "(no
// name)". A sequence export and an unreadable folder then leave the study on screen as it was.
TEST_F(MainWindow, AnonymisedFilesAreShownAndUnreadableFoldersAreTold) {
    const auto folder = dir_.path() / "some";
    std::filesystem::create_directories(folder);
    WriteImage((folder / "a.dcm").string(), "Doe^Jane", 1, "1", "Head");
    for (const char* name : {"n1.dcm", "n2.dcm"}) {
        DicomFixture f = DicomFixture::Basic("");
        // The name is set empty on purpose, and both files share the ID, so the patients are told
        // apart by ID alone.
        f.With(0x0010, 0x0010, "PN", "").With(0x0010, 0x0020, "LO", "SUBJ-7");
        testing_support::WriteDicom((folder / name).string(), f);
    }
    ScanFolder(folder.string());
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    // The streamed back() is only evaluated when the check fails, and then there is at least one
    // message to print.
    EXPECT_TRUE(prompts_.Messages().empty()) << prompts_.Messages().back();
    ASSERT_EQ(List(id::kPatientList)->rowCount(), 2);
    EXPECT_EQ(Cell(id::kPatientList, 1, 0), "SUBJ-7");
    EXPECT_EQ(Cell(id::kPatientList, 1, 1), "(no name)");
    // A sequence export ends with the same worker message; it tells nothing.
    const std::size_t told = prompts_.Messages().size();
    ClickRow(List(id::kSeriesList), 0);
    prompts_.QueuePick(dir_.File("seq.bmp"));
    Control<CButtonST>(id::kSaveBmp)->click();
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    ASSERT_TRUE(std::filesystem::exists(dir_.File("seq_0.bmp")));
    EXPECT_EQ(prompts_.Messages().size(), told);
    // Scanning a missing folder is answered at once with a message and never starts the worker.
    ScanFolder((dir_.path() / "no such folder").string());
    EXPECT_EQ(prompts_.Messages().back().rfind("The folder cannot be read: ", 0), 0u)
        << prompts_.Messages().back();
    EXPECT_FALSE(window_->threadRunning());
    EXPECT_EQ(List(id::kPatientList)->rowCount(), 2);  // the study on screen stays
}

// A dropped "." is refused with a message and starts no worker.
TEST_F(MainWindow, DroppedDotIsRefused) {
    window_->OnDropFiles({"."});
    EXPECT_EQ(prompts_.Messages().back(), "Preview does not support dots or compressed file");
    EXPECT_FALSE(window_->threadRunning());
}

// Choosing a series lists its header tags. The filter edit narrows them by tag name or by value,
// ignoring letter case, and whitespace alone or the clear button brings back every row.
TEST_F(MainWindow, ChoosingASeriesListsItsHeaderAndTheFilterNarrowsIt) {
    ScanFolder(MakeStudy());
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    CTarnListCtrl* series = List(id::kSeriesList);
    const QRect row1 = series->visualRect(series->model()->index(1, 0));
    QTest::mouseClick(series->viewport(), Qt::LeftButton, {}, row1.center());
    EXPECT_EQ(window_->currentSeries(), window_->seriesOfRow(1));
    CTarnListCtrl* header = List(id::kHeaderList);
    const int all = header->rowCount();
    ASSERT_GT(all, 10);

    // Collects the tag column (column 0) of each row now in the header list.
    auto listed = [&] {
        std::vector<std::string> tags;
        for (int r = 0; r < header->rowCount(); ++r)
            tags.push_back(Cell(id::kHeaderList, r, 0).toStdString());
        return tags;
    };
    QLineEdit* filter = Control<QLineEdit>(id::kFilterEdit);
    filter->setText("ROWS");  // names match in any letter case
    EXPECT_EQ(listed(), std::vector<std::string>{"0x0028,0x0010"});
    // The exact stored value finds the one tag holding it.
    filter->setText("19700101");  // values match as stored
    EXPECT_EQ(listed(), std::vector<std::string>{"0x0010,0x0030"});
    // Values match in any letter case too, beyond A to Z: the shown series'
    // patient name in upper case finds it.
    const QString name = QString::fromStdString(
        window_->catalogue()->Read()->series.At(window_->currentSeries())->patientName);
    filter->setText(name.toUpper());
    EXPECT_EQ(listed(), std::vector<std::string>{"0x0010,0x0010"}) << name.toStdString();
    // Whitespace alone is not a filter, so every row is shown again.
    filter->setText("   ");
    EXPECT_EQ(header->rowCount(), all);
    filter->setText("rows");
    Control<CButtonST>(id::kClearFilter)->click();
    EXPECT_EQ(filter->text(), "");
    EXPECT_EQ(header->rowCount(), all);
    // Stripes: row 0 light green, row 1 white.
    EXPECT_EQ(header->item(0, 0)->background().color(), QColor(0xC0, 0xFF, 0xC0));
    EXPECT_EQ(header->item(1, 0)->background().color(), QColor(0xFF, 0xFF, 0xFF));
}

// Threads of this process, leaving out Qt's global pool, which draws large
// images on threads it keeps for 30 s after their last task.
int ThreadsOfThisProcess() {
    // Linux lists one entry under /proc/self/task per thread, with the thread's name in comm. A
    // comm file that cannot be read gives an empty name and is counted.
    int threads = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        threads += name == "Thread (pooled)" ? 0 : 1;
    }
    return threads;
}

// Closing while the worker is held at its question must let the worker out and end its thread
// before the window is gone. The count before and after the close must match.
TEST_F(MainWindow, ClosingWithAScanRunningEndsTheWorker) {
    const int threadsBefore = ThreadsOfThisProcess();
    ASSERT_NO_FATAL_FAILURE(StartHeldScan(5));
    // The held scan runs on a thread of its own, so the count must have gone up while it waits.
    ASSERT_GT(ThreadsOfThisProcess(), threadsBefore);
    window_->close();
    window_.reset();
    // release_ is never set here, so the wait can only have ended through the window dismissing
    // the question.
    EXPECT_TRUE(leftQuestion_);                        // the worker was told to stop...
    EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore);  // ...and has ended
}

// A series of count images of size x size; image k's first row is bright,
// the rest dark.
std::string MakeSeries(const std::filesystem::path& folder, const std::string& number, int count,
                       int size) {
    // Every sample starts at 10, and the first size samples (row 0 in row-major order) are set to
    // 4000. Instance numbers run from 1, and file names are s<number>_<k>.dcm.
    std::filesystem::create_directories(folder);
    for (int k = 0; k < count; ++k) {
        DicomFixture f = DicomFixture::Basic("Doe^Jane");
        f.rows = f.columns = size;
        std::vector<std::uint16_t> samples(std::size_t(size) * size, 10);
        for (int c = 0; c < size; ++c) samples[c] = 4000;
        f.Samples16(samples);
        f.With(0x0020, 0x0013, "IS", std::to_string(k + 1)).With(0x0020, 0x0011, "IS", number);
        testing_support::WriteDicom(
            (folder / ("s" + number + "_" + std::to_string(k) + ".dcm")).string(), f);
    }
    return folder.string();
}

// A 512 x 512 image in a 540 x 324 frame. The height, less 24 above and 24 below, gives 324 - 48 =
// 276. The square image is therefore drawn 276 wide, centred at (540 - 276) / 2 = 132, and the
// corner icon sits at that top-left corner.
TEST(MainWindowPreview, PicturePlacementAndIconFollowTheFrame) {
    TempDir dir;
    platform::ScriptedPrompts prompts;
    CTarnbrookDlg window(&prompts, false, dir.path().string());
    QWidget* frame = window.findChild<QWidget*>(QString::number(id::kPreviewFrame));
    window.show();
    frame->resize(540, 324);
    prompts.QueuePick(MakeSeries(dir.path() / "big", "1", 1, 512));
    window.findChild<QPushButton*>(QString::number(id::kScanFolder))->click();
    ASSERT_EVENTUALLY(!window.threadRunning());
    ClickRow(window.findChild<CTarnListCtrl*>(QString::number(id::kSeriesList)), 0);
    const PreviewPlacement& p = window.previewPlacement();
    EXPECT_EQ(p.drawWidth, 276);
    EXPECT_EQ(p.drawHeight, 276);
    EXPECT_EQ(p.xOffset, 132);
    EXPECT_EQ(p.yOffset, 24);
    EXPECT_EQ(window.cornerIconCentre(), QPoint(132, 24));
    // The image's first row is at the top of the picture.
    const QImage shown = frame->grab().toImage();
    // Pixel positions add 5 to the placement values. x = 337 lies inside the 276-wide picture, top
    // is the picture's first screen row and bottom is 270 rows below it, well inside the dark
    // part.
    const int x = 5 + 132 + 200, top = 5 + 24, bottom = 5 + 24 + 270;
    EXPECT_GT(qGray(shown.pixel(x, top)), 100);  // one image row, smoothed into the screen row
    EXPECT_LT(qGray(shown.pixel(x, bottom)), 30);
    // (15, 15) lies in the margin left of the picture, so it shows the frame's background colour
    // and not image pixels.
    EXPECT_EQ(shown.pixel(5 + 10, 5 + 10), QColor::fromRgba(0xFFC0C0FF).rgb());
}

// Checks Follow on its own. Going by the cases, the first two anchor fractions move the left and
// top edges by that share of the extra size, and the last two add that share to the width and
// height.
TEST(MainWindowLayout, ControlsFollowTheWindowAndKeepSharedEdges) {
    struct Case {
        QRect base;
        Anchor anchor;
        QSize extra;
        QRect expected;
    };
    // In the shared-edge pair, the upper rectangle's height becomes 100 + 0.25 × 101 = 125.25, so
    // it is 125. The lower one starts at 100 + 25.25 = 125 and its bottom edge is 200 + 0.5 × 101
    // = 250.5, which becomes 251. The two meet at 125 without a gap, and the lower one is 126
    // high.
    const Case cases[] = {
        {{10, 20, 100, 50}, {}, {300, 200}, {10, 20, 100, 50}},               // fixed
        {{10, 20, 100, 50}, {0, 0, 1, 1}, {300, 200}, {10, 20, 400, 250}},    // grows
        {{10, 20, 100, 50}, {1, 1, 0, 0}, {-5, -7}, {5, 13, 100, 50}},        // moves
        {{10, 20, 100, 50}, {0, 0.5, 0, 0.5}, {0, -201}, {10, -81, 100, 0}},  // never negative
        {{0, 0, 100, 100}, {0, 0, 0.6, 0.25}, {101, 101}, {0, 0, 161, 125}},  // upper of two
        {{0, 100, 100, 100}, {0, 0.25, 0.6, 0.25}, {101, 101}, {0, 125, 161, 126}},  // lower
    };
    // The base y is streamed so a failure shows which case it came from.
    for (const Case& c : cases)
        EXPECT_EQ(Follow(c.base, c.anchor, c.extra), c.expected) << c.base.y();
}

// The window's minimum size must fit a small screen. At both the minimum and a large size, every
// visible control must stay inside the client area, and the five panes must stay taller than 20
// pixels without overlapping.
TEST_F(MainWindow, TheWindowFitsASmallScreenAndGivesSpaceToTheLists) {
    QWidget* client = Control<QLabel>(id::kStatusLine)->parentWidget();
    // The client area's size before any resize, so the larger layout can be compared with it.
    const QSize designed = client->size();
    // 1366 x 768 less a 40-pixel panel and a 30-pixel title bar.
    EXPECT_LE(window_->minimumSize().width(), 1366);
    EXPECT_LE(window_->minimumSize().height(), 768 - 40 - 30);

    const auto placed = [&](int id) {
        return client->findChild<QWidget*>(QString::number(id))->geometry();
    };
    const int panes[] = {id::kPatientList, id::kSeriesList, id::kPreviewFrame, id::kHeaderList,
                         id::kStatusLine};
    // The window manager may apply a resize late, so each size is waited for before its geometry
    // is checked.
    for (const QSize size : {window_->minimumSize(), QSize(1600, 1000)}) {
        window_->resize(size);
        ASSERT_EVENTUALLY(window_->size() == size);
        const QRect inside = client->rect();
        for (QWidget* control :
             client->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (control->isVisible()) {
                EXPECT_TRUE(inside.contains(control->geometry()))
                    << control->objectName().toStdString() << " at " << size.height();
            }
        }
        for (int a : panes) {
            EXPECT_GT(placed(a).height(), 20) << a;
            for (int b : panes) {
                // a < b checks each unordered pair once and never a pane against itself.
                if (a < b) {
                    EXPECT_FALSE(placed(a).intersects(placed(b))) << a << " and " << b;
                }
            }
        }
    }
    // At the larger size the lists, the preview and the header list took the room.
    EXPECT_GT(placed(id::kPatientList).height(), designed.height() / 8);
    EXPECT_GT(placed(id::kPreviewFrame).width(), designed.width() / 2);
    EXPECT_GT(placed(id::kHeaderList).height(), designed.height() * 3 / 4);
    EXPECT_GE(placed(id::kStatusLine).bottom(), client->height() - 20);
}

// The "Group by:" caption and its check boxes each get at least the width their size hint asks for
// and stand left to right without touching. The same width rule holds for four buttons and for the
// About dialog's labels.
TEST_F(MainWindow, CaptionsGetTheWidthTheirFontNeeds) {
    QLabel* groupBy = nullptr;
    for (QLabel* label : window_->findChildren<QLabel*>()) {
        if (label->text() == "Group by:") groupBy = label;
    }
    ASSERT_NE(groupBy, nullptr);
    std::vector<QWidget*> row = {groupBy};
    for (int id : {id::kSliceLocation, id::kSeriesNo, id::kInstanceNumber, id::kSeriesTime,
                   id::kProtocolName, id::kSequenceName}) {
        row.push_back(Control<QCheckBox>(id));
    }
    for (std::size_t i = 0; i < row.size(); ++i) {
        EXPECT_GE(row[i]->width(), row[i]->sizeHint().width()) << i;
        if (i > 0) {
            // right() is the last pixel column of the previous control, so greater-than means a
            // gap of at least one pixel.
            EXPECT_GT(row[i]->x(), row[i - 1]->geometry().right()) << i;
        }
    }
    for (int id : {id::kSaveBmp, id::kWholeSequence, id::kOpenFile, id::kScanFolder}) {
        QWidget* control = Control<QWidget>(id);
        EXPECT_GE(control->width(), control->sizeHint().width()) << id;
    }
    CAboutDlg about("1.1.6", window_.get());
    for (QLabel* label : about.findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        EXPECT_TRUE(about.rect().contains(label->geometry())) << label->text().toStdString();
    }
}

// Escape must not close the window. Return in the filter edit and in the two lists must not press
// a default button: "Open DICOM File" would take one more pick from the script.
TEST_F(MainWindow, EscDoesNotCloseAndEnterPressesNoButton) {
    ScanFolder(MakeStudy());
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    const int picks = prompts_.PickCount();
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(List(id::kPatientList)->rowCount(), 2);
    for (int control : {id::kFilterEdit, id::kSeriesList, id::kPatientList}) {
        QWidget* widget = Control<QWidget>(control);
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key_Return);
        QTest::keyClick(widget, Qt::Key_Escape);
        EXPECT_EQ(prompts_.PickCount(), picks) << control;  // "Open DICOM File" was not pressed
        EXPECT_TRUE(window_->isVisible()) << control;
    }
}

// Enter while a chosen series plays through once: the viewer opens on the
// image on screen, and the preview stays there.
TEST_F(MainWindow, EnterDuringAPassOpensTheImageShown) {
    ScanFolder(MakeSeries(dir_.path() / "twelve", "1", 12, 8));
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    // After the load the first series is chosen and its first image shown.
    EXPECT_EQ(List(id::kSeriesList)->currentRow(), 0);
    EXPECT_EQ(window_->shownImage(), 0);
    EXPECT_EQ(Control<QLabel>(id::kStatusLine)->text(), "1 patient, 1 series, 12 images");
    ClickRow(List(id::kSeriesList), 0);
    ASSERT_EVENTUALLY(window_->playing() && window_->shownImage() >= 3);
    QTest::keyClick(List(id::kSeriesList), Qt::Key_Return);
    ASSERT_EQ(window_->openViewers(), 1);
    auto* viewer = window_->findChild<CTarnImageBoxDlg*>();
    ASSERT_NE(viewer, nullptr);
    const int shown = window_->shownImage();
    EXPECT_EQ(viewer->image(), shown);
    EXPECT_FALSE(window_->playing());
    EXPECT_EQ(window_->currentImage(), shown);
    EXPECT_EQ(Control<QLineEdit>(id::kImageIndex)->text(), QString::number(shown));
}

// After the single pass has ended on image 0, keys step through the 12 images. Steps stop at 0 and
// 11, and Return opens a viewer except in a search box.
TEST_F(MainWindow, KeysStepTheImagesAndEnterOpensAViewer) {
    ScanFolder(MakeSeries(dir_.path() / "twelve", "1", 12, 8));
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    CTarnListCtrl* series = List(id::kSeriesList);
    ClickRow(series, 0);
    ASSERT_EVENTUALLY(!window_->playing());
    ASSERT_EQ(window_->currentImage(), 0);
    // In the series list Left and Right step the images, Up and Down the series.
    QTest::keyClick(series, Qt::Key_Right);
    EXPECT_EQ(window_->currentImage(), 1);
    EXPECT_EQ(Control<QLineEdit>(id::kImageIndex)->text(), "1");
    QTest::keyClick(series, Qt::Key_Left);
    EXPECT_EQ(window_->currentImage(), 0);
    // A click on the picture, and every slice key steps it.
    QWidget* preview = Control<QWidget>(id::kPreviewFrame);
    QTest::mouseClick(preview, Qt::LeftButton, {}, preview->rect().center());
    // Traced from 11: End goes to 11, PageUp steps 10 back to 1, Home goes to 0, and PageDown
    // steps 10 on to 10. Down goes to 11 and stays at 11 when pressed again, Up goes back to 10,
    // and Right goes to 11.
    const std::pair<Qt::Key, int> steps[] = {
        {Qt::Key_End, 11},  {Qt::Key_PageUp, 1}, {Qt::Key_Home, 0}, {Qt::Key_PageDown, 10},
        {Qt::Key_Down, 11}, {Qt::Key_Down, 11},  {Qt::Key_Up, 10},  {Qt::Key_Right, 11},
    };
    for (const auto& [key, image] : steps) {
        QTest::keyClick(preview, key);
        EXPECT_EQ(window_->currentImage(), image) << key;
    }
    EXPECT_EQ(window_->openViewers(), 0);
    // Enter in a search box ends the text; elsewhere it opens a viewer.
    Control<QLineEdit>(id::kFilterEdit)->setFocus();
    QTest::keyClick(Control<QLineEdit>(id::kFilterEdit), Qt::Key_Return);
    EXPECT_EQ(window_->openViewers(), 0);
    QTest::keyClick(series, Qt::Key_Return);
    ASSERT_EQ(window_->openViewers(), 1);
    auto* viewer = window_->findChild<CTarnImageBoxDlg*>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->image(), 11);
    // In the viewer, starting on 11: PageUp goes 10 back to 1, Home goes to 0, Left stays at 0,
    // Right goes to 1, End goes to 11, and Up goes to 10.
    const std::pair<Qt::Key, int> viewerSteps[] = {
        {Qt::Key_PageUp, 1}, {Qt::Key_Home, 0}, {Qt::Key_Left, 0},
        {Qt::Key_Right, 1},  {Qt::Key_End, 11}, {Qt::Key_Up, 10},
    };
    for (const auto& [key, image] : viewerSteps) {
        QTest::keyClick(viewer, key);
        EXPECT_EQ(viewer->image(), image) << key;
    }
}

// Commands carry keyboard shortcuts, and triggering the scan action asks for a folder exactly as
// the button does. Every named, visible button, line edit or table has a tooltip, and the About
// dialog shows the installed version.
TEST_F(MainWindow, CommandsHaveKeysAndEveryControlAHint) {
    auto action = [&](const char* name) { return window_->findChild<QAction*>(name); };
    ASSERT_NE(action("openFile"), nullptr);
    EXPECT_EQ(action("openFile")->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(action("scanFolder")->shortcut(), QKeySequence("Ctrl+Shift+O"));
    // The exit action is named by its command id rather than by a word.
    EXPECT_EQ(action(std::to_string(id::kCommandExit).c_str())->shortcut(), QKeySequence("Ctrl+Q"));
    const int picks = prompts_.PickCount();
    action("scanFolder")->trigger();  // the same as the button
    // One more pick was asked for. Nothing was queued, so it gets no folder and no scan starts.
    EXPECT_EQ(prompts_.PickCount(), picks + 1);
    for (QWidget* control : window_->findChildren<QWidget*>()) {
        const bool input = qobject_cast<QAbstractButton*>(control) ||
                           qobject_cast<QLineEdit*>(control) ||
                           qobject_cast<QTableWidget*>(control);
        // Only input controls that carry an object name and are not hidden are checked.
        if (!input || control->isHidden() || control->objectName().isEmpty()) continue;
        EXPECT_FALSE(control->toolTip().isEmpty()) << control->objectName().toStdString();
    }
    CAboutDlg about(QString::fromStdString(version::FormatVersion(window_->installedVersion())));
    auto* version = about.findChild<QLabel*>("version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "Version 1.1.6");
}

// Moving the selection with Up or Down also moves the previewed series, while keys that leave the
// selection alone, such as Tab or a letter, change nothing.
TEST_F(MainWindow, TheHighlightedSeriesIsTheShownSeries) {
    const auto folder = dir_.path() / "two";
    MakeSeries(folder, "1", 3, 8);
    MakeSeries(folder, "2", 3, 8);
    ScanFolder(folder.string());
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    CTarnListCtrl* series = List(id::kSeriesList);
    ClickRow(series, 0);
    ASSERT_EQ(window_->currentSeries(), window_->seriesOfRow(0));
    QTest::keyClick(series, Qt::Key_Down);
    EXPECT_EQ(series->currentRow(), 1);
    EXPECT_EQ(window_->currentSeries(), window_->seriesOfRow(1));
    ASSERT_EVENTUALLY(!window_->playing());
    // Keys that do not move the selection leave the preview as it is.
    QTest::keyClick(series, Qt::Key_Tab);
    QTest::keyClick(series, Qt::Key_A);
    EXPECT_FALSE(window_->playing());
    EXPECT_EQ(window_->currentSeries(), window_->seriesOfRow(1));
    QTest::keyClick(series, Qt::Key_Up);
    EXPECT_EQ(window_->currentSeries(), window_->seriesOfRow(0));
}

// With 3 images, a click plays through once. The index edit changes to 1, then 2, then back to 0,
// and playback rests on image 0.
TEST_F(MainWindow, PlaybackRunsOnceAndRestsOnImageZero) {
    ScanFolder(MakeSeries(dir_.path() / "three", "1", 3, 8));
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    QLineEdit* index = Control<QLineEdit>(id::kImageIndex);
    // The spy records only changes. The edit already shows "0" before the click, so the first
    // recorded value is "1".
    QSignalSpy shown(index, &QLineEdit::textChanged);
    ClickRow(List(id::kSeriesList), 0);
    EXPECT_TRUE(window_->playing());
    ASSERT_EVENTUALLY(!window_->playing());
    QStringList values;
    for (const QList<QVariant>& change : shown) values << change[0].toString();
    EXPECT_EQ(values, (QStringList{"1", "2", "0"}));
    EXPECT_EQ(window_->currentImage(), 0);
}

// Next and Previous stay within the chosen series: 10 presses of Next on 7 images stop at 6.
// Choosing a single-image series shows image 0 without playback, and its viewer's index stays at
// 0.
TEST_F(MainWindow, SteppingIsClampedAndTheIndexFitsTheChosenSeries) {
    const auto folder = dir_.path() / "two";
    MakeSeries(folder, "1", 7, 8);
    MakeSeries(folder, "2", 1, 8);
    ScanFolder(folder.string());
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    // Rows stand in reading order, which is the file system's.
    const int seven = Cell(id::kSeriesList, 0, 2) == "7" ? 0 : 1;
    ClickRow(List(id::kSeriesList), seven);
    // The click on the row started playback. The Play button pauses it, so the stepping is not
    // disturbed.
    Control<CButtonST>(id::kPlay)->click();  // pause
    EXPECT_FALSE(window_->playing());
    for (int i = 0; i < 10; ++i) Control<CButtonST>(id::kNext)->click();
    EXPECT_EQ(window_->currentImage(), 6);  // next on the last image stays there
    Control<CButtonST>(id::kPrevious)->click();
    EXPECT_EQ(window_->currentImage(), 5);
    ClickRow(List(id::kSeriesList), 1 - seven);  // one image: shown without playback
    EXPECT_FALSE(window_->playing());
    EXPECT_EQ(window_->currentImage(), 0);
    // Hovering the corner icon redraws the image, not an empty one.
    QWidget* frame = Control<QWidget>(id::kPreviewFrame);
    QTest::mouseMove(frame, window_->cornerIconCentre() + QPoint(5, 5));
    // The status line does not read "Err" after the hover.
    EXPECT_NE(Control<QLabel>(id::kStatusLine)->text(), "Err");
    QTest::mouseClick(frame, Qt::LeftButton, {}, window_->cornerIconCentre() + QPoint(5, 5));
    ASSERT_EQ(window_->openViewers(), 1);
    // Next on a one-image series stays on image 0 while a viewer is open.
    Control<CButtonST>(id::kNext)->click();
    EXPECT_EQ(window_->currentImage(), 0);
    EXPECT_EQ(Control<QLineEdit>(id::kImageIndex)->text(), "0");
}

// A scan after a filtered, chosen series clears the filter and shows the new study's counts with
// its first series chosen. A failed open then empties both lists.
TEST_F(MainWindow, ANewScanLeavesNothingOfTheOldStudyOnScreen) {
    ScanFolder(MakeStudy());
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    ClickRow(List(id::kSeriesList), 0);
    Control<QLineEdit>(id::kFilterEdit)->setText("rows");
    ASSERT_GT(List(id::kHeaderList)->rowCount(), 0);
    // Waits until the click has put something in the status line, so the later check shows it was
    // replaced.
    ASSERT_EVENTUALLY(Control<QLabel>(id::kStatusLine)->text() != "");
    ScanFolder(MakeSeries(dir_.path() / "other", "8", 2, 8));
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    // The new study's first series is chosen, its header unfiltered.
    EXPECT_EQ(Control<QLineEdit>(id::kFilterEdit)->text(), "");
    EXPECT_EQ(Control<QLabel>(id::kStatusLine)->text(), "1 patient, 1 series, 2 images");
    EXPECT_EQ(List(id::kPatientList)->rowCount(), 1);
    EXPECT_EQ(List(id::kSeriesList)->currentRow(), 0);
    // A failed open empties the lists too: nothing on screen is of a study that is gone.
    prompts_.QueuePick(dir_.File("missing.dcm"));
    // Clears any message hook, so the failed open's message is only recorded.
    prompts_.SetOnMessageBox({});
    Control<QPushButton>(id::kOpenFile)->click();
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    EXPECT_EQ(List(id::kPatientList)->rowCount(), 0);
    EXPECT_EQ(List(id::kSeriesList)->rowCount(), 0);
}

// A single-file load is held at its error message while a scan is asked for. The refused scan's
// button is disabled, and it is enabled again once the load has ended.
TEST_F(MainWindow, TheScanButtonComesBackAfterASingleFileLoad) {
    // The load is held at its error message while a scan is asked for.
    const std::string bad = dir_.File("bad.txt");
    testing_support::WriteBytes(bad, std::string(300, 'x'));
    prompts_.SetOnMessageBox([this](const std::string& text) {
        // Only this exact error is held. The refusal of the scan must pass at once, or the test
        // thread would block.
        if (text != "Not a DICOM file") return;
        atQuestion_ = true;
        while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    window_->OnDropFiles({bad});
    ASSERT_EVENTUALLY(atQuestion_.load());
    ScanFolder(dir_.path().string());
    EXPECT_FALSE(Control<QPushButton>(id::kScanFolder)->isEnabled());
    release_ = true;
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    // The button may come back after the worker has ended, so it is waited for.
    ASSERT_EVENTUALLY(Control<QPushButton>(id::kScanFolder)->isEnabled());
}

// A load or a scan whose first file keeps the reader's helper busy for
// two seconds, as a long multi-frame file does.
class MainWindowSlowFile : public MainWindow {
  protected:
    std::string SlowFile() {
        return testing_support::WriteHelperOnlyFile(dir_.File("hang.dcm"), 1);
    }
    QWidget* LoadingBox() const { return window_->findChild<QDialog*>("137"); }

    testing_support::StandInHelper helper_{std::chrono::milliseconds(2000)};
};

// Neither the refusal of a second drop nor the slow file's own error is shown while the loading
// box is up. The box hides for each message and comes back after the refusal has been answered.
TEST_F(MainWindowSlowFile, MessagesAreNeverHiddenBehindTheLoadingBox) {
    // Written by the message-box callback and read at the end, both under seenMutex.
    std::vector<std::pair<std::string, bool>> seen;  // message, loading box shown
    std::mutex seenMutex;
    prompts_.SetOnMessageBox([&](const std::string& text) {
        std::lock_guard<std::mutex> lock(seenMutex);
        seen.emplace_back(text, LoadingBox()->isVisible());
    });
    window_->OnDropFiles({SlowFile()});
    // The box is up right after the drop, so the load is known to be running when the second drop
    // comes.
    ASSERT_TRUE(LoadingBox()->isVisible());
    window_->OnDropFiles({dir_.File("other.dcm")});  // refused while the file loads
    EXPECT_TRUE(LoadingBox()->isVisible());          // and back once answered
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    EXPECT_FALSE(LoadingBox()->isVisible());
    std::lock_guard<std::mutex> lock(seenMutex);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(std::string("Please wait. A thread is running"), false));
    // The slow file is read to its end and then reported as damaged or truncated, with the loading
    // box hidden.
    EXPECT_EQ(seen[1],
              std::make_pair(std::string("The DICOM file is damaged or truncated"), false));
}

// Closing during a slow load hides the loading box at once and shows no message. Once the window
// is destroyed, no thread of the load is left.
TEST_F(MainWindowSlowFile, ClosingDuringALoadEndsItWithoutAWord) {
    const int threadsBefore = ThreadsOfThisProcess();
    window_->OnDropFiles({SlowFile()});
    ASSERT_TRUE(LoadingBox()->isVisible());
    window_->close();
    EXPECT_FALSE(LoadingBox()->isVisible());
    window_.reset();  // joins the load
    EXPECT_TRUE(prompts_.Messages().empty());
    EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore);
}

// Cancelling while the worker is inside a slow file puts a stopping notice in the status line and
// keeps both commands disabled until the worker ends. The file dropped after it is never read.
TEST_F(MainWindowSlowFile, CancelLeavesTheWindowResponsiveWhileTheFileFinishes) {
    const std::string good = WriteImage(dir_.File("good.dcm"), "Doe^Jane", 1, "1", "Head");
    window_->OnDropFiles({SlowFile(), good});
    window_->progressDialog()->findChild<QPushButton*>("2")->click();  // posts 1154
    QLabel* status = Control<QLabel>(id::kStatusLine);
    // Waiting for the notice also shows the window kept handling events while the worker was busy.
    ASSERT_EVENTUALLY(status->text() == "Stopping after the current file...");
    // The window answered while the worker is still in the slow file.
    EXPECT_TRUE(window_->threadRunning());
    EXPECT_FALSE(Control<QPushButton>(id::kOpenFile)->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(id::kScanFolder)->isEnabled());
    EXPECT_FALSE(window_->progressDialog()->isVisible());
    // Up to 10 s, because the helper keeps the first file busy for two.
    ASSERT_EVENTUALLY_WITHIN(10000, !window_->threadRunning());
    EXPECT_TRUE(Control<QPushButton>(id::kOpenFile)->isEnabled());
    EXPECT_TRUE(Control<QPushButton>(id::kScanFolder)->isEnabled());
    // 0 of 2: the slow file was not finished and the good file was never reached.
    EXPECT_EQ(status->text(), "0 of 2 files were read; series marked (incomplete) may lack images");
    EXPECT_TRUE(prompts_.Messages().empty());          // a stopped scan asks nothing
    EXPECT_EQ(List(id::kPatientList)->rowCount(), 0);  // the file after it was not read
}

// GreyBitmapsMade counts conversions. Moving onto the corner icon converts once and leaving it
// converts once more, and a small move within the icon adds none: 2 in all. Before any picture is
// shown, the icon area converts nothing.
TEST_F(MainWindow, HoveringTheCornerIconOnAndOffConvertsTwice) {
    ScanFolder(MakeSeries(dir_.path() / "one", "1", 1, 64));
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    QWidget* frame = Control<QWidget>(id::kPreviewFrame);
    // Before any picture the icon does nothing.
    const std::uint64_t before = GreyBitmapsMade();
    QTest::mouseMove(frame, QPoint(5, 5));
    QTest::mouseMove(frame, QPoint(6, 6));
    EXPECT_EQ(GreyBitmapsMade(), before);
    ClickRow(List(id::kSeriesList), 0);
    const std::uint64_t shown = GreyBitmapsMade();
    const QPoint icon = window_->cornerIconCentre() + QPoint(5, 5);
    QTest::mouseMove(frame, icon);
    QTest::mouseMove(frame, icon + QPoint(1, 1));
    QTest::mouseMove(frame, icon + QPoint(60, 60));
    EXPECT_EQ(GreyBitmapsMade() - shown, 2u);
}

// With the whole-sequence box cleared, one image is saved and ".bmp" is added to the name. With it
// checked, every image is saved as seq_0, seq_1, and so on. A viewer saves its canvas as shown,
// and a failed save says where it tried to write.
TEST_F(MainWindow, SaveAsBmpWritesTheImageOrTheSequence) {
    ScanFolder(MakeSeries(dir_.path() / "three", "1", 3, 8));
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    ClickRow(List(id::kSeriesList), 0);
    ASSERT_EVENTUALLY(!window_->playing());
    Control<QCheckBox>(id::kWholeSequence)->setChecked(false);
    prompts_.QueuePick(dir_.File("single"));
    Control<CButtonST>(id::kSaveBmp)->click();
    EXPECT_TRUE(std::filesystem::exists(dir_.File("single.bmp")));
    // A name to start from, for BMP files, and a word that it was saved.
    const char* home = std::getenv("HOME");
    EXPECT_EQ(prompts_.LastSaveOffer().suggested,
              (std::filesystem::path(home ? home : ".") / "Doe^Jane_1_001.bmp").string());
    EXPECT_EQ(prompts_.LastSaveOffer().filter, "BMP pictures (*.bmp)");
    EXPECT_EQ(Control<QLabel>(id::kStatusLine)->text().toStdString(),
              "Saved " + dir_.File("single.bmp"));

    // The folder does not exist, so the write fails and the message names the full target with
    // .bmp added.
    prompts_.QueuePick("/nonexistent-folder/x");
    Control<CButtonST>(id::kSaveBmp)->click();
    EXPECT_EQ(prompts_.Messages().back(),
              "The image could not be saved to /nonexistent-folder/x.bmp");

    Control<QCheckBox>(id::kWholeSequence)->setChecked(true);
    prompts_.QueuePick(dir_.File("seq.bmp"));
    Control<CButtonST>(id::kSaveBmp)->click();
    // The next save starts in the folder of the last that worked.
    EXPECT_EQ(prompts_.LastSaveOffer().suggested, dir_.File("Doe^Jane_1.bmp"));
    // The sequence is written by the worker, so the files are checked only once it is idle.
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::filesystem::exists(dir_.File("seq_" + std::to_string(i) + ".bmp")));
    }
    EXPECT_EQ(Control<QLabel>(id::kStatusLine)->text().toStdString(),
              "Saved the series as " + dir_.File("seq_0.bmp") + " and on");

    // A viewer saves its picture as it shows it.
    QTest::mouseClick(Control<QWidget>(id::kPreviewFrame), Qt::LeftButton, {},
                      window_->cornerIconCentre() + QPoint(5, 5));
    auto* viewer = window_->findChild<CTarnImageBoxDlg*>();
    ASSERT_NE(viewer, nullptr);
    prompts_.QueuePick(dir_.File("view"));
    viewer->SaveShownPicture();
    const QImage saved(QString::fromStdString(dir_.File("view.bmp")));
    // Same size and same centre pixel: the file holds the viewer's canvas and not a fresh render
    // of the image.
    EXPECT_EQ(saved.size(), viewer->canvas().size());
    EXPECT_EQ(saved.pixel(viewer->canvas().width() / 2, viewer->canvas().height() / 2),
              viewer->canvas().pixel(viewer->canvas().width() / 2, viewer->canvas().height() / 2));
}

// The 8-bit grey level of a BMP file's pixel (column, row from the top).
int BmpGrey(const std::string& path, int column, int row) {
    // Reads the standard BMP header fields: the pixel-data offset at byte 10, the width at 18 and
    // the height at 22, all little-endian. The memcpy reads them in host order.
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    const auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    // One byte per pixel is assumed. Each row is padded to a multiple of 4 bytes: a width of 3
    // gives a stride of 4.
    const int width = int(u32(18)), height = int(u32(22)), stride = (width + 3) / 4 * 4;
    // BMP rows are stored bottom to top when the height is positive, so row 0 from the top is
    // stored last, at height - 1.
    return static_cast<unsigned char>(
        bytes[u32(10) + std::size_t(height - 1 - row) * stride + column]);
}

// Scaled mode spreads the stored values over 0 to 255. The DICOM-window mode applies the file's
// window, and the saved BMP holds whichever mode is shown. The chosen mode is stored and read
// again by the next window.
TEST_F(MainWindow, TheViewMenuSwitchesThePreviewAndSavingWritesWhatIsShown) {
    // 0, 40 and 1000 HU in a file whose window is 40/80.
    const auto folder = dir_.path() / "ct";
    std::filesystem::create_directories(folder);
    DicomFixture f = DicomFixture::Basic("Doe^Jane");
    f.rows = 1;
    f.columns = 3;
    f.Samples16({0, 40, 1000});
    f.With(0x0028, 0x1050, "DS", "40").With(0x0028, 0x1051, "DS", "80");
    testing_support::WriteDicom((folder / "ct.dcm").string(), f);
    ScanFolder(folder.string());
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    ClickRow(List(id::kSeriesList), 0);
    Control<QCheckBox>(id::kWholeSequence)->setChecked(false);

    prompts_.QueuePick(dir_.File("scaled"));
    Control<CButtonST>(id::kSaveBmp)->click();
    // 40 against a maximum of 1000: 255 × 40 / 1000 = 10.2, saved as 10.
    EXPECT_EQ(BmpGrey(dir_.File("scaled.bmp"), 1, 0), 10);  // 255 x 40 / 1000

    QAction* dicom = window_->findChild<QAction*>("displayDicomWindow");
    ASSERT_NE(dicom, nullptr);
    dicom->trigger();
    EXPECT_EQ(window_->displaySetting().mode(), DisplayMode::DicomWindow);
    EXPECT_TRUE(dicom->isChecked());
    prompts_.QueuePick(dir_.File("windowed"));
    Control<CButtonST>(id::kSaveBmp)->click();
    const std::string windowed = dir_.File("windowed.bmp");
    // Centre 40 and width 80 span 0 to 80. Sample 0 lies at the lower edge and is black, 40 at the
    // centre is mid-grey 129, and 1000 lies past 80 and is white.
    EXPECT_EQ(BmpGrey(windowed, 0, 0), 0);
    EXPECT_EQ(BmpGrey(windowed, 1, 0), 129);
    EXPECT_EQ(BmpGrey(windowed, 2, 0), 255);

    // W switches back; the choice is what the next window starts with.
    window_->findChild<QAction*>("toggleDisplayMode")->trigger();
    EXPECT_EQ(window_->displaySetting().mode(), DisplayMode::Scaled);
    EXPECT_TRUE(window_->findChild<QAction*>("displayScaled")->isChecked());
    dicom->trigger();
    // The first window is gone before the second is built, so the second reads the stored mode
    // rather than sharing a live window.
    window_.reset();
    CTarnbrookDlg next(&prompts_, false, dir_.path().string());
    EXPECT_EQ(next.displaySetting().mode(), DisplayMode::DicomWindow);
    // Set back to Scaled so later tests start from the default mode.
    next.displaySetting().SetMode(DisplayMode::Scaled);
}

// Export to the local folder refuses without a chosen patient. With one chosen, it copies that
// patient alone into local/<patient name> under the folder the program runs in, and reports the
// full path.
TEST_F(MainWindow, ExportToTheLocalDatabaseNeedsASelectedPatient) {
    ScanFolder(MakeStudy());
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    QAction* exportLocal = window_->findChild<QAction*>(QString::number(id::kCommandExportLocal));
    ASSERT_NE(exportLocal, nullptr);
    exportLocal->trigger();
    EXPECT_EQ(prompts_.Messages().back(), "Please select a patient");
    {
        std::filesystem::create_directories(dir_.path() / "res");
        // Only inside this block does the program run from dir_, with its res folder, so the
        // export lands under dir_.
        testing_support::InFolder inTestFolder(dir_.path());
        // The row of MakeStudy's second patient, whichever place in the list it has.
        ClickRow(List(id::kPatientList), Cell(id::kPatientList, 0, 1) == "Roe^Rick" ? 0 : 1);
        exportLocal->trigger();
    }
    // Where it went, in full.
    EXPECT_EQ(prompts_.Messages().back(),
              "Data export complete!\n\n" + (dir_.path() / "local" / "Roe^Rick").string());
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "local" / "Roe^Rick"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "local" / "Doe^Jane"));
}

// Export DICOM: the shown series' patient when none is selected, asked where
// and whether to de-identify; the copies read back as that patient's series.
TEST_F(MainWindow, ExportDicomCopiesThePatientsSeriesDeidentified) {
    ScanFolder(MakeStudy());
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    ClickRow(List(id::kSeriesList), 0);
    const std::string shownPatient = Cell(id::kSeriesList, 0, 6).toStdString();
    int shownPatientsImages = 0;
    // Counts the images of every series row owned by the shown patient, whether or not it is the
    // clicked series.
    for (int row = 0; row < List(id::kSeriesList)->rowCount(); ++row)
        if (Cell(id::kSeriesList, row, 6).toStdString() == shownPatient)
            shownPatientsImages += Cell(id::kSeriesList, row, 2).toInt();
    QAction* exportDicom = window_->findChild<QAction*>(QString::number(id::kCommandExportDicom));
    ASSERT_NE(exportDicom, nullptr);
    prompts_.QueuePick(dir_.File("disc"));
    prompts_.QueueAnswer(platform::BoxAnswer::Yes);
    exportDicom->trigger();
    // The export ends with its "Exported" message. The message before it must be the
    // de-identification question.
    ASSERT_EVENTUALLY(prompts_.Messages().back().rfind("Exported ", 0) == 0);
    EXPECT_EQ(prompts_.Messages()[prompts_.Messages().size() - 2], kDeidentifyQuestion);

    std::ostringstream out, err;
    // Reads the exported folder with the command-line scanner, which prints a tab-separated tree.
    EXPECT_EQ(RunScanCommand({"--scan", "--tree", dir_.File("disc")}, out, err), 0) << out.str();
    const std::string read = out.str();
    EXPECT_NE(read.find("patient\tAnonymous^1\t"), std::string::npos) << read;
    // Exactly one renamed patient, and the original name appears nowhere in the output.
    EXPECT_EQ(read.find("patient\tAnonymous^2"), std::string::npos) << read;
    EXPECT_EQ(read.find(shownPatient), std::string::npos) << read;
    // As many files as the patient's series hold images (one a file here).
    int images = 0;
    std::istringstream lines(read);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream row(line);
        for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
        // A series line has its image count in the fifth field.
        if (fields.size() > 4 && fields[0] == "series") images += std::stoi(fields[4]);
    }
    EXPECT_EQ(images, shownPatientsImages);
    EXPECT_EQ(prompts_.Messages().back(), "Exported " + std::to_string(images) +
                                              " DICOM files with a DICOMDIR to " +
                                              dir_.File("disc"));
}

// 128 open-and-close rounds show that each closed viewer frees its slot. Then 128 viewers open at
// once, and a 129th is refused with a message. Closing the window closes every viewer.
TEST_F(MainWindow, ViewerSlotsAreFreedAndLimitedTo128) {
    ScanFolder(MakeSeries(dir_.path() / "one", "1", 1, 16));
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    ClickRow(List(id::kSeriesList), 0);
    QWidget* frame = Control<QWidget>(id::kPreviewFrame);
    const QPoint icon = window_->cornerIconCentre() + QPoint(5, 5);
    for (int round = 0; round < 128; ++round) {
        QTest::mouseClick(frame, Qt::LeftButton, {}, icon);
        ASSERT_EQ(window_->openViewers(), 1);
        auto* viewer = window_->findChild<CTarnImageBoxDlg*>();
        ASSERT_NE(viewer, nullptr);
        viewer->close();
        // A viewer's slot may be freed after close returns, so the count is waited for.
        ASSERT_EVENTUALLY(window_->openViewers() == 0);
    }
    for (int i = 0; i < 128; ++i) QTest::mouseClick(frame, Qt::LeftButton, {}, icon);
    EXPECT_EQ(window_->openViewers(), 128);
    QTest::mouseClick(frame, Qt::LeftButton, {}, icon);
    EXPECT_EQ(window_->openViewers(), 128);
    EXPECT_EQ(prompts_.Messages().back(),
              "No more viewer windows can be opened: 128 are open. Close one first.");
    window_->close();
    EXPECT_EQ(window_->openViewers(), 0);
    // The counter falls at once, while the viewer widgets are deleted later, so their absence is
    // waited for.
    ASSERT_EVENTUALLY(window_->findChildren<CTarnImageBoxDlg*>().isEmpty());
}

// Starting a new scan closes the viewers of the catalogue it replaces at once, before the worker
// has finished.
TEST_F(MainWindow, AScanClosesTheViewersOfTheOldCatalogue) {
    ScanFolder(MakeSeries(dir_.path() / "one", "1", 1, 16));
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    ClickRow(List(id::kSeriesList), 0);
    QTest::mouseClick(Control<QWidget>(id::kPreviewFrame), Qt::LeftButton, {},
                      window_->cornerIconCentre() + QPoint(5, 5));
    ASSERT_EQ(window_->openViewers(), 1);
    ScanFolder(MakeStudy());
    EXPECT_EQ(window_->openViewers(), 0);
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
}

// A stand-in updater that notes in its folder how it was started.
void WriteStandInUpdater(const std::filesystem::path& folder) {
    // A shell script that writes its arguments to started.txt beside itself, so a test can see
    // whether, from where and how it was started.
    std::ofstream(folder / "Fennup")
        << "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/started.txt\"\n";
    // owner_all gives read, write and execute to the owner, which lets the script be run.
    std::filesystem::permissions(folder / "Fennup", std::filesystem::perms::owner_all);
}

// An update web server announcing 1.1.7 with a release manifest signed by
// signer, and a program folder whose update.ini adds key.
struct UpdateSite {
    // Builds the site tree the server serves: a version text announcing 1.1.7, and a release
    // manifest that expires an hour from now, signed by signer. The program's update.ini names the
    // server and key.
    UpdateSite(const testing_support::SigningKey& key, const testing_support::SigningKey& signer) {
        const auto site = dir.path() / "site/products/cv/doc/updates/latest";
        std::filesystem::create_directories(site);
        std::ofstream(site / "verFennup.txt") << "Major: 1\nMinor: 1\nBuild: 7\n";
        update::ReleaseManifest release;
        release.version = {1, 1, 7};
        release.expires = QDateTime::currentSecsSinceEpoch() + 3600;
        release.files = {{"/cv/Corvane", "Corvane", 1, std::string(64, '0')}};
        const std::string json = update::FormatReleaseManifest(release);
        std::ofstream(site / "release.json") << json;
        std::ofstream(site / "release.json.sig") << signer.Sign(json);
        // The program folder gets the update settings and its own updater, which a test expects to
        // see started.
        std::filesystem::create_directories(program);
        std::ofstream(program / "update.ini") << "[update]\nweb_server = " << server.Url()
                                              << "\npublic_key = " << key.Public() << "\n";
        WriteStandInUpdater(program);
    }
    // dir must come before server and program, because members are initialised in declaration
    // order and both are built from dir's path.
    TempDir dir;
    testing_support::HttpServer server{(dir.path() / "site").string()};
    std::filesystem::path program = dir.path() / "program";
};

// A newer release signed with the configured key starts the updater in the program folder. It is
// passed "1 1 6", and the copy in the current folder is left alone.
TEST(MainWindowUpdate, ANewerSignedReleaseStartsTheUpdaterBesideTheProgram) {
    if (!CORVANE_SELF_UPDATE) GTEST_SKIP() << "built without the self-updater";
    const testing_support::SigningKey key;
    UpdateSite site(key, key);
    // Started from another folder that holds an updater and settings of its own.
    const auto elsewhere = site.dir.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    WriteStandInUpdater(elsewhere);
    // The current folder's update.ini points at a free port, so reading settings from it would
    // find no server.
    std::ofstream(elsewhere / "update.ini")
        << "[update]\nweb_server = http://127.0.0.1:" << testing_support::FreePort() << "\n";
    testing_support::InFolder inAnotherFolder(elsewhere);
    platform::ScriptedPrompts prompts;
    CTarnbrookDlg window(&prompts, true, site.program.string());
    ASSERT_EVENTUALLY(!window.updateCheckRunning());
    EXPECT_EQ(window.updateRequest().latest, (version::Version{1, 1, 7}));
    const std::string started = (site.program / "started.txt").string();
    // The updater may start after the check has ended, so its note is waited for.
    ASSERT_EVENTUALLY(testing_support::ReadBytes(started) == "1 1 6\n");
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "started.txt"));
}

// A manifest signed by a key other than the configured one is refused. The status line says why,
// no box is shown, and no updater starts.
TEST(MainWindowUpdate, ARefusedReleaseIsNamedInTheStatusLineAndStartsNoUpdater) {
    if (!CORVANE_SELF_UPDATE) GTEST_SKIP() << "built without the self-updater";
    const testing_support::SigningKey key, stranger;
    UpdateSite site(key, stranger);
    platform::ScriptedPrompts prompts;
    CTarnbrookDlg window(&prompts, true, site.program.string());
    ASSERT_EVENTUALLY(!window.updateCheckRunning());
    EXPECT_EQ(window.findChild<QLabel*>(QString::number(id::kStatusLine))->text(),
              "The update's signature is not valid; nothing will be downloaded.");
    // Gives a wrongly started updater 300 ms to write its note before its absence is checked.
    QTest::qWait(300);
    EXPECT_FALSE(std::filesystem::exists(site.program / "started.txt"));
    EXPECT_TRUE(prompts.Messages().empty());
}

// A server port with nothing listening gives a status-line notice and no box. Turning off "check
// at start" is stored, so the next window runs no check.
TEST(MainWindowUpdate, AnOfflineStartSaysSoInTheStatusLineAndTheCheckCanBeTurnedOff) {
    if (!CORVANE_SELF_UPDATE) GTEST_SKIP() << "built without the self-updater";
    TempDir dir;
    std::ofstream(dir.path() / "update.ini")
        << "[update]\nweb_server = http://127.0.0.1:" << testing_support::FreePort() << "\n";
    WriteStandInUpdater(dir.path());
    platform::ScriptedPrompts prompts;
    {
        // Scoped so this window, and the setting it stores, is gone before the next one is built.
        CTarnbrookDlg window(&prompts, true, dir.path().string());
        ASSERT_EVENTUALLY(!window.updateCheckRunning());
        EXPECT_EQ(window.findChild<QLabel*>(QString::number(id::kStatusLine))->text(),
                  "The update server is not available; Help > Update tries again, and Corvane at "
                  "its next start");
        EXPECT_TRUE(prompts.Messages().empty());  // no box to click away at every start
        auto* atStart = window.findChild<QAction*>("checkAtStart");
        ASSERT_NE(atStart, nullptr);
        EXPECT_TRUE(atStart->isChecked());
        atStart->trigger();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "started.txt"));
    CTarnbrookDlg again(&prompts, true, dir.path().string());
    EXPECT_FALSE(again.updateCheckRunning());  // remembered: no check
    EXPECT_FALSE(again.findChild<QAction*>("checkAtStart")->isChecked());
    // Turned on again, because the setting is stored beyond this test.
    again.findChild<QAction*>("checkAtStart")->trigger();  // as it was for the other tests
}

// A directory with a subfolder already sits at the channel's path, so the window cannot listen
// there and tells the user so.
TEST(MainWindowUpdate, AChannelThatCannotListenIsTold) {
    TempDir dir;
    // Something that is not a socket sits where the channel should be.
    const QString path =
        platform::TitleChannelPath("Corvane 1.1.6", QString::fromStdString(dir.path().string()));
    ASSERT_FALSE(path.isEmpty());
    std::filesystem::create_directories(path.toStdString() + "/occupied");
    platform::ScriptedPrompts prompts;
    { CTarnbrookDlg window(&prompts, false, dir.path().string()); }
    std::filesystem::remove_all(path.toStdString());
    ASSERT_FALSE(prompts.Messages().empty());
    EXPECT_EQ(prompts.Messages().back().rfind("The updater will not be able to close Corvane: ", 0),
              0u)
        << prompts.Messages().back();
}

}  // namespace

namespace {

// The pydicom package's DICOMDIR test files, read from their system install. The disc tests need
// them there.
const char* const kDiscSource =
    "/usr/lib/python3/dist-packages/pydicom/data/test_files/dicomdirtests";

// pydicom's dicomdirtests laid out as a disc: two patients, 31 images.
std::filesystem::path MakeDisc(const TempDir& dir, bool index = true) {
    namespace fs = std::filesystem;
    // Copies three of the test folders. With index set, the DICOMDIR is copied too, making a disc
    // of 31 images.
    const fs::path disc = dir.path() / "disc";
    fs::create_directories(disc);
    for (const char* folder : {"77654033", "98892001", "98892003"})
        fs::copy(fs::path(kDiscSource) / folder, disc / folder, fs::copy_options::recursive);
    if (index) fs::copy_file(fs::path(kDiscSource) / "DICOMDIR", disc / "DICOMDIR");
    return disc;
}

// Adds up the image-count column of every series row. Each row is expected to have that cell.
int ImagesListed(CTarnListCtrl* series) {
    int images = 0;
    for (int row = 0; row < series->rowCount(); ++row)
        images += series->item(row, 2)->text().toInt();
    return images;
}

// Opening the disc folder through its DICOMDIR lists the 30 images still present. One box then
// names, by its path relative to the disc, the one file the DICOMDIR lists that was removed.
TEST_F(MainWindow, ADiscOpensFromTheFileMenuAndTellsWhatIsMissing) {
    const std::filesystem::path disc = MakeDisc(dir_);
    std::filesystem::remove(disc / "77654033/CR1/6154");
    prompts_.QueuePick(disc.string());
    window_->findChild<QAction*>(QString::number(id::kCommandOpenTree))->trigger();
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    ASSERT_EVENTUALLY(!prompts_.Messages().empty());
    EXPECT_EQ(List(id::kPatientList)->rowCount(), 2);
    EXPECT_EQ(ImagesListed(List(id::kSeriesList)), 30);
    EXPECT_EQ(prompts_.Messages().back(),
              "1 file named in the DICOMDIR is missing\n\nMissing: 77654033/CR1/6154");
}

// A drop of a folder with a DICOMDIR at its top, or of the DICOMDIR itself,
// opens the disc.
TEST_F(MainWindow, ADroppedDiscIsReadThroughItsDicomdir) {
    const std::filesystem::path disc = MakeDisc(dir_);
    // The disc folder and the DICOMDIR file itself are dropped in turn. Each drop must list all 31
    // images.
    for (const std::filesystem::path& dropped : {disc, disc / "DICOMDIR"}) {
        prompts_.QueueAnswer(platform::BoxAnswer::No);  // the second replaces the first
        window_->OnDropFiles({dropped.string()});
        ASSERT_NO_FATAL_FAILURE(WaitIdle());
        EXPECT_EQ(ImagesListed(List(id::kSeriesList)), 31) << dropped;
    }
    // The one question: whether the second joins the first.
    ASSERT_EQ(prompts_.Messages().size(), 1u);
    EXPECT_EQ(prompts_.Messages()[0].rfind("Add these images", 0), 0u);
}

// A patient's folder whose series sit in sub-folders: the plain scan finds
// nothing in the folder itself and offers the tree.
TEST_F(MainWindow, AnEmptyScanOffersTheFolderTree) {
    const std::filesystem::path disc = MakeDisc(dir_, false);
    prompts_.QueueAnswer(platform::BoxAnswer::Yes);
    ScanFolder((disc / "98892003").string());
    ASSERT_EVENTUALLY(prompts_.Messages().size() == 1u && !window_->threadRunning() &&
                      List(id::kSeriesList)->rowCount() > 0);
    EXPECT_EQ(
        prompts_.Messages()[0].rfind("No image was found in " + (disc / "98892003").string(), 0),
        0u);
    EXPECT_EQ(ImagesListed(List(id::kSeriesList)), 17);
}

// A second disc joins the first when the user says so.
TEST_F(MainWindow, ASecondDiscCanJoinTheFirst) {
    const std::filesystem::path disc = MakeDisc(dir_, false);
    // A folder and a file inside it dropped together load the first patient.
    window_->OnDropFiles({(disc / "77654033").string(), (disc / "77654033/CR1/6154").string()});
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    prompts_.QueuePick((disc / "98892001").string());
    // Yes keeps the first patient and adds the second, giving two patient rows.
    prompts_.QueueAnswer(platform::BoxAnswer::Yes);
    window_->findChild<QAction*>(QString::number(id::kCommandOpenTree))->trigger();
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    ASSERT_EVENTUALLY(List(id::kPatientList)->rowCount() == 2);
}

// The series list stands by study date and series number; choosing a
// patient lists that patient's series alone, and the preview moves off a
// series of another patient.
TEST_F(MainWindow, APatientChosenListsTheirSeriesAlone) {
    ScanFolder(MakeStudy());
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    CTarnListCtrl* series = List(id::kSeriesList);
    ASSERT_EQ(series->rowCount(), 3);
    EXPECT_EQ(Cell(id::kSeriesList, 0, 0), "1");
    EXPECT_EQ(Cell(id::kSeriesList, 1, 0), "2");
    EXPECT_EQ(Cell(id::kSeriesList, 2, 0), "9");
    ClickRow(series, 2);  // Roe^Rick's knee
    CTarnListCtrl* patients = List(id::kPatientList);
    // Finds the first patient's row, since reading order decides the patient rows.
    const int jane = Cell(id::kPatientList, 0, 1) == "Doe^Jane" ? 0 : 1;
    ClickRow(patients, jane);
    ASSERT_EQ(series->rowCount(), 2);
    const auto shown = window_->catalogue()->Read()->series.At(window_->currentSeries());
    EXPECT_EQ(shown->patientName, "Doe^Jane");
    EXPECT_EQ(series->currentRow(), 0);
    ClickRow(patients, jane);  // again: every patient's series
    EXPECT_EQ(series->rowCount(), 3);
}

}  // namespace

namespace {

// Viewers are windows of their own that fit the screen: each new one a
// step aside from the last, titled by patient and series, resizable.
TEST_F(MainWindow, ViewersFitTheScreenAndAreToldApart) {
    ScanFolder(MakeSeries(dir_.path() / "one", "1", 1, 16));
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    ClickRow(List(id::kSeriesList), 0);
    QWidget* frame = Control<QWidget>(id::kPreviewFrame);
    const QPoint icon = window_->cornerIconCentre() + QPoint(5, 5);
    for (int k = 0; k < 2; ++k) QTest::mouseClick(frame, Qt::LeftButton, {}, icon);
    const QList<CTarnImageBoxDlg*> viewers = window_->findChildren<CTarnImageBoxDlg*>();
    ASSERT_EQ(viewers.size(), 2);
    const QRect screen = window_->screen()->availableGeometry();
    for (CTarnImageBoxDlg* viewer : viewers) {
        EXPECT_TRUE(viewer->isVisible());
        EXPECT_TRUE(screen.contains(viewer->frameGeometry()));
        EXPECT_EQ(viewer->windowTitle(), QString("Image Box \u2014 Doe^Jane \u2014 1 Head"));
        ASSERT_TRUE(viewer->windowHandle());
        // No transient parent, so a viewer is not kept above the main window.
        EXPECT_EQ(viewer->windowHandle()->transientParent(), nullptr);  // not kept above
    }
    EXPECT_NE(viewers[0]->pos(), viewers[1]->pos());
    // A new size: the picture fills it.
    viewers[0]->resize(420, 330);
    ASSERT_EVENTUALLY(viewers[0]->canvas().size() == QSize(420, 330));
    // The picture's drawn height is the canvas height less a 24-pixel margin above and below: 330
    // - 48 = 282.
    EXPECT_FLOAT_EQ(viewers[0]->view().dh, 330.0f - 2 * 24);  // the margin above and below
}

}  // namespace

namespace {

// Three files of one series, each with its own instance number and location.
std::string MakePlacedSeries(const std::filesystem::path& folder) {
    // Writes three 8 x 8 images with instance numbers 1 to 3 and Slice Location 0, 10 and 20.
    // Every sample of image k is 10 × k, so the images differ.
    std::filesystem::create_directories(folder);
    for (int k = 0; k < 3; ++k) {
        DicomFixture f = DicomFixture::Basic("Doe^Jane");
        f.rows = f.columns = 8;
        f.Samples16(std::vector<std::uint16_t>(64, std::uint16_t(10 * k)));
        f.With(0x0020, 0x0013, "IS", std::to_string(k + 1))
            .With(0x0020, 0x1041, "DS", std::to_string(10 * k));
        testing_support::WriteDicom((folder / ("p" + std::to_string(k) + ".dcm")).string(), f);
    }
    return folder.string();
}

}  // namespace

// Stepping updates the header list from the stepped-to image's own file, also under an active
// filter. The viewer's overlay shows the shown image's number and slice location.
TEST_F(MainWindow, TheHeaderListAndTheOverlayFollowTheShownImage) {
    ScanFolder(MakePlacedSeries(dir_.path() / "placed"));
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    ClickRow(List(id::kSeriesList), 0);
    ASSERT_EVENTUALLY(!window_->playing());
    auto headerValue = [&](const QString& tag) {
        for (int r = 0; r < List(id::kHeaderList)->rowCount(); ++r) {
            if (Cell(id::kHeaderList, r, 0) == tag) return Cell(id::kHeaderList, r, 1);
        }
        return QString("(none)");
    };
    EXPECT_EQ(headerValue("0x0020,0x0013"), "1");
    // Stepping: the stepped-to image's own file, read on the side.
    QTest::mouseClick(Control<CButtonST>(id::kNext), Qt::LeftButton);
    // The tags are read from the file on the side, so the new values are waited for.
    ASSERT_EVENTUALLY(headerValue("0x0020,0x0013") == "2");
    EXPECT_EQ(headerValue("0x0020,0x1041"), "10");
    // With a filter, the narrowed list follows too.
    Control<QLineEdit>(id::kFilterEdit)->setText("instance");
    QTest::mouseClick(Control<CButtonST>(id::kNext), Qt::LeftButton);
    ASSERT_EVENTUALLY(headerValue("0x0020,0x0013") == "3");
    // The Rows tag does not match "instance", so it stays out of the narrowed list.
    EXPECT_EQ(headerValue("0x0028,0x0010"), "(none)");  // still narrowed
    QTest::mouseClick(Control<CButtonST>(id::kPrevious), Qt::LeftButton);
    ASSERT_EVENTUALLY(headerValue("0x0020,0x0013") == "2");  // from what was read before

    // The viewer's overlay tells the shown image's number and location.
    QTest::mouseClick(Control<QWidget>(id::kPreviewFrame), Qt::LeftButton, {},
                      window_->cornerIconCentre() + QPoint(5, 5));
    auto* viewer = window_->findChild<CTarnImageBoxDlg*>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->InformationValues().mid(0, 2), (QStringList{"2/3", "Im 2  Loc 10"}));
}

// A new scan sets the image index back to 0, even when the previous series was left on image 2.
TEST_F(MainWindow, ANewScanResetsThePreviewCounter) {
    ScanFolder(MakeSeries(dir_.path() / "three", "1", 3, 8));
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    ClickRow(List(id::kSeriesList), 0);
    ASSERT_EVENTUALLY(!window_->playing());
    QTest::keyClick(List(id::kSeriesList), Qt::Key_Right);
    QTest::keyClick(List(id::kSeriesList), Qt::Key_Right);
    ASSERT_EQ(Control<QLineEdit>(id::kImageIndex)->text(), "2");
    ScanFolder(MakeSeries(dir_.path() / "one", "2", 1, 8));
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    EXPECT_EQ(Control<QLineEdit>(id::kImageIndex)->text(), "0");
    EXPECT_EQ(window_->currentImage(), 0);
}

// The viewers a test opened, by the protocol of their series.
using testing_support::SendKey;
using testing_support::SendMouse;
using testing_support::SendWheel;

// Opens a viewer on the first series of the current catalogue with the given protocol, at the
// given image. When no series matches, it adds a test failure and returns nullptr, which the
// callers assert against.
class LinkedViewers : public MainWindow {
  protected:
    CTarnImageBoxDlg* Open(const std::string& protocol, int image) {
        const auto records = window_->catalogue()->Read();
        for (int i = 0; i < records->series.Count(); ++i)
            if (records->series.At(i)->protocolName == protocol)
                return window_->viewers().Open(window_->catalogue()->ShareSeries(i), image);
        ADD_FAILURE() << "no series " << protocol;
        return nullptr;
    }
};

// L links a viewer. Linked viewers in one frame of reference follow each other by position and
// draw each other's slices as reference lines. A viewer in another frame lines up from where it
// stands, and another patient's viewer is refused.
TEST_F(LinkedViewers, StepTogetherShowReferenceLinesAndKeepToOnePatient) {
    const auto folder = dir_.path() / "compare";
    testing_support::WriteCompareStudy(folder);
    WriteImage((folder / "other.dcm").string(), "Roe^Rick", 1, "9", "Knee");
    ScanFolder(folder.string());
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    CTarnImageBoxDlg* axial5 = Open("Axial 5", 1);  // z 5
    CTarnImageBoxDlg* axial2 = Open("Axial 2", 0);
    CTarnImageBoxDlg* coronal = Open("Coronal", 0);
    CTarnImageBoxDlg* prior = Open("Axial 5mm", 0);
    CTarnImageBoxDlg* knee = Open("Knee", 0);
    ASSERT_TRUE(axial5 && axial2 && coronal && prior && knee);
    // The prior and the knee stay unlinked for now, so the first steps involve only the three
    // viewers of one frame.
    for (CTarnImageBoxDlg* viewer : {axial5, axial2, coronal}) SendKey(viewer, Qt::Key_L);
    EXPECT_TRUE(axial5->linkMarks().linked && axial2->linkMarks().linked);
    EXPECT_FALSE(prior->linkMarks().linked);

    // One frame of reference: by position. The coronal lies across: it stays
    // and shows both axial slices as lines; the axials show the coronal's.
    SendKey(axial5, Qt::Key_Down);  // z 10
    EXPECT_EQ(axial2->image(), 3);  // z 9 (and 11) lie 1 mm off: the first
    EXPECT_EQ(coronal->image(), 0);
    ASSERT_EQ(coronal->linkMarks().lines.size(), 2u);
    EXPECT_EQ(coronal->linkMarks().lines[0].label, "Axial 5 3/10");
    // The coronal's first line lies at row 35/3, to a tolerance of 1e-9.
    EXPECT_NEAR(coronal->linkMarks().lines[0].segment.from.row, 35.0 / 3, 1e-9);
    ASSERT_EQ(axial5->linkMarks().lines.size(), 1u);
    EXPECT_EQ(axial5->linkMarks().lines[0].label, "Coronal 1/4");
    EXPECT_TRUE(axial2->linkMarks().note.isEmpty());
    // The wheel on the follower leads the other way.
    SendWheel(axial2, -120);  // image 4, z 11
    EXPECT_EQ(axial5->image(), 2);
    SendWheel(axial2, -120);        // image 5, z 13
    EXPECT_EQ(axial5->image(), 3);  // z 15

    // The prior, in its own frame of reference, lines up where it stands now.
    SendKey(prior, Qt::Key_L);
    SendKey(axial5, Qt::Key_Down);  // image 4
    // Linked after axial5 was already on image 3, the prior keeps its offset and steps along with
    // it, which the note "as lined up" reports.
    EXPECT_EQ(prior->image(), 1);
    EXPECT_EQ(prior->linkMarks().note, "as lined up");

    // Another patient's viewer is refused, and says why.
    SendKey(knee, Qt::Key_L);
    EXPECT_FALSE(knee->linkMarks().linked);
    // The refusal comes as a message naming the one-patient rule, which may arrive after the key
    // event.
    ASSERT_EVENTUALLY(!prompts_.Messages().empty() &&
                      prompts_.Messages().back().find("one patient") != std::string::npos);

    // L again takes a viewer out; a closed one is forgotten.
    EXPECT_EQ(axial2->image(), 8);  // z 19, followed to z 20
    SendKey(axial2, Qt::Key_L);
    EXPECT_FALSE(axial2->linkMarks().linked);
    SendKey(axial5, Qt::Key_Down);
    EXPECT_EQ(axial2->image(), 8);
    axial5->close();
    // Five viewers were open, so four are left once the closed one has been dropped from the
    // count.
    ASSERT_EVENTUALLY(window_->openViewers() == 4);
    SendKey(prior, Qt::Key_Down);
    EXPECT_EQ(coronal->linkMarks().lines.size(), 0u);  // the prior's frame is not the coronal's
}

// "Compare with prior" opens the current series and the same patient's prior series, linked, side
// by side, with the current one on the left. "Side by side" then adds four more of the patient's
// series.
TEST_F(LinkedViewers, SideBySideAndThePriorOpenTiledAndLinked) {
    const auto folder = dir_.path() / "compare";
    testing_support::WriteCompareStudy(folder);
    ScanFolder(folder.string());
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    const auto records = window_->catalogue()->Read();
    int row = 0;
    // Looks through the first 10 rows for the "Axial 5" series.
    while (row < 10 && records->series.At(window_->seriesOfRow(row))->protocolName != "Axial 5")
        ++row;
    ClickRow(List(id::kSeriesList), row);
    ASSERT_EVENTUALLY(!window_->playing());
    QAction* prior = window_->findChild<QAction*>("compareWithPrior");
    ASSERT_TRUE(prior && prior->isEnabled());
    prior->trigger();
    ASSERT_EQ(window_->openViewers(), 2);
    const std::vector<CTarnImageBoxDlg*> open = window_->viewers().Viewers();
    std::set<std::string> protocols;
    for (CTarnImageBoxDlg* viewer : open) protocols.insert(viewer->series().Read()->protocolName);
    EXPECT_EQ(protocols, (std::set<std::string>{"Axial 5", "Axial 5mm"}));
    EXPECT_TRUE(window_->viewers().Linked(open[0]) && window_->viewers().Linked(open[1]));
    // Tiled: side by side, the current series on the left.
    EXPECT_FALSE(open[0]->frameGeometry().intersects(open[1]->frameGeometry()));
    const CTarnImageBoxDlg* now =
        open[0]->series().Read()->protocolName == "Axial 5" ? open[0] : open[1];
    for (CTarnImageBoxDlg* viewer : open) EXPECT_LE(now->x(), viewer->x());
    window_->findChild<QAction*>("sideBySide")->trigger();
    EXPECT_EQ(window_->openViewers(), 6);  // the 2, and 4 of the patient's 7 series
}

// Linking viewers leaves display settings apart until "Link display" is turned on. After that,
// window presets, zoom and pan are shared between linked viewers of the same modality, and the MR
// viewer keeps its own.
TEST_F(LinkedViewers, LinkedDisplaySharesWindowZoomAndPanWithinAModality) {
    const auto folder = dir_.path() / "compare";
    testing_support::WriteCompareStudy(folder);
    DicomFixture mr = DicomFixture::Basic("Compare^Patient");
    // One MR image as a seventh series of the same patient, so it links with the CT viewers but is
    // a different modality.
    mr.With(0x0008, 0x0060, "CS", "MR")
        .With(0x0020, 0x0011, "IS", "7")
        .With(0x0018, 0x1030, "LO", "T1");
    testing_support::WriteDicom((folder / "mr.dcm").string(), mr);
    ScanFolder(folder.string());
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    CTarnImageBoxDlg* axial5 = Open("Axial 5", 0);
    CTarnImageBoxDlg* axial2 = Open("Axial 2", 0);
    CTarnImageBoxDlg* t1 = Open("T1", 0);
    ASSERT_TRUE(axial5 && axial2 && t1);
    window_->viewers().LinkAll();
    ASSERT_TRUE(window_->viewers().Linked(t1));
    const auto windowOf = [](CTarnImageBoxDlg* viewer) {
        // -1e9 stands for a viewer with no window, so such a viewer never compares equal to a real
        // centre.
        return viewer->window() ? viewer->window()->centre : -1e9;
    };
    // Off by default: a preset stays in its viewer.
    SendKey(axial5, Qt::Key_2);
    const double subdural = windowOf(axial5);
    EXPECT_NE(windowOf(axial2), subdural);
    window_->findChild<QAction*>("linkDisplay")->trigger();
    SendKey(axial5, Qt::Key_4);
    EXPECT_EQ(windowOf(axial2), windowOf(axial5));
    EXPECT_NE(windowOf(t1), windowOf(axial5));  // another modality keeps its own
    // A right drag zooms both CT viewers; a left drag then pans both alike.
    const QPoint centre = axial5->rect().center();
    // A 150-pixel right drag zooms in past 2. The other CT viewer gets the same zoom, and the MR
    // viewer stays at 1.
    SendMouse(axial5, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, centre);
    SendMouse(axial5, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, centre + QPoint(150, 0));
    SendMouse(axial5, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton,
              centre + QPoint(150, 0));
    EXPECT_GT(axial5->view().zoom, 2.0);
    EXPECT_DOUBLE_EQ(axial2->view().zoom, axial5->view().zoom);
    EXPECT_DOUBLE_EQ(t1->view().zoom, 1.0);
    SendMouse(axial5, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, centre);
    SendMouse(axial5, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, centre + QPoint(40, 30));
    SendMouse(axial5, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton,
              centre + QPoint(40, 30));
    EXPECT_NE(axial5->view().panX, 0.0f);
    EXPECT_FLOAT_EQ(axial2->view().panX, axial5->view().panX);  // both 16 x 16
    EXPECT_FLOAT_EQ(axial2->view().panY, axial5->view().panY);
}

// V opens the reformat window. Its coronal and sagittal planes are drawn as lines through the
// linked axial viewer. A click in the reformat's axial pane moves them, and closing the reformat
// removes them.
TEST_F(LinkedViewers, TheReformatWindowsPlanesCutALinkedViewer) {
    const auto folder = dir_.path() / "compare";
    testing_support::WriteCompareStudy(folder);
    ScanFolder(folder.string());
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    CTarnImageBoxDlg* axial = Open("Axial 5", 4);
    ASSERT_TRUE(axial);
    window_->viewers().LinkAll();
    SendKey(axial, Qt::Key_V);
    ASSERT_EVENTUALLY(window_->findChild<CReformatDlg*>() != nullptr);
    CReformatDlg* reformat = window_->findChild<CReformatDlg*>();
    // Through the centre of the shown image: the coronal plane across it, the sagittal down it.
    ASSERT_EQ(axial->linkMarks().lines.size(), 2u);
    EXPECT_EQ(axial->linkMarks().lines[0].label, "Reformat coronal");
    // The first image opened is 16 pixels wide, so its centre row and column are 7.5.
    EXPECT_NEAR(axial->linkMarks().lines[0].segment.from.row, 7.5, 0.01);
    EXPECT_EQ(axial->linkMarks().lines[1].label, "Reformat sagittal");
    EXPECT_NEAR(axial->linkMarks().lines[1].segment.from.column, 7.5, 0.01);
    // A click in the axial pane moves the crosshair, and the lines with it.
    ReformatPane* pane = reformat->pane(PlaneKind::Axial);
    // The point is chosen so that it falls at column 3, row 12 of the axial image, as the checks
    // after the click expect.
    const QPointF at = pane->WidgetPointOf({-8 + 3, -8 + 12, 20});
    SendMouse(pane, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at.toPoint());
    SendMouse(pane, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at.toPoint());
    ASSERT_EQ(axial->linkMarks().lines.size(), 2u);
    EXPECT_NEAR(axial->linkMarks().lines[0].segment.from.row, 12, 0.6);
    EXPECT_NEAR(axial->linkMarks().lines[1].segment.from.column, 3, 0.6);
    reformat->close();
    ASSERT_EVENTUALLY(axial->linkMarks().lines.empty());
}

// A closed viewer's message comes late: a viewer opened in its slot since stays counted.
TEST_F(LinkedViewers, ALateClosingMessageLeavesTheNextViewerInItsSlot) {
    const auto folder = dir_.path() / "compare";
    testing_support::WriteCompareStudy(folder);
    ScanFolder(folder.string());
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    ASSERT_TRUE(Open("Axial 5", 0));
    window_->viewers().CloseAll();
    CTarnImageBoxDlg* next = Open("Axial 2", 0);
    ASSERT_TRUE(next);
    // 50 ms gives the closed viewer's message time to be handled before the count is checked.
    QTest::qWait(50);  // the first viewer's closing message arrives
    EXPECT_EQ(window_->openViewers(), 1);
    SendKey(next, Qt::Key_L);
    EXPECT_TRUE(next->linkMarks().linked);
}
