// The built program itself on a private X screen under openbox, driven with
// real key and pointer events, checked by what a person sees or gets: which
// window is in front and has the keys, pictures compared by pixels, files
// written, the program's exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/e2e/study_files.h"
#include "tests/e2e/x_session.h"
#include "tests/support/compare_study.h"
#include "tests/support/local_server.h"
#include "tests/support/orthanc_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using e2e::DifferentPixels;
using e2e::Window;

struct Screen {
    int width, height;
};

void Pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// A laptop's screen, where windows have the least room.
class EndToEnd : public ::testing::Test {
  protected:
    virtual Screen ScreenSize() const { return {1366, 768}; }

    void SetUp() override {
        const Screen s = ScreenSize();
        x_ = std::make_unique<e2e::XSession>(s.width, s.height);
        fs::create_directories(dir_.path() / "home");
        const fs::path settings = dir_.path() / "config" / "Local AppWizard-Generated Applications";
        fs::create_directories(settings);
        // No update server is asked here.
        std::ofstream(settings / "Corvane.conf") << "[Update]\nCheckAtStart=false\n";
        study_ = dir_.path() / "study";
        e2e::WriteStudy(study_);
    }

    void Start(const std::vector<std::string>& paths) {
        // CORVANE_E2E_PROGRAM runs the suite against another build or an installed one.
        const char* other = std::getenv("CORVANE_E2E_PROGRAM");
        std::vector<std::string> command{other ? other : CORVANE_PROGRAM};
        command.insert(command.end(), paths.begin(), paths.end());
        program_ = std::make_unique<e2e::Process>(
            command,
            std::vector<std::string>{x_->DisplayVariable(), "QT_QPA_PLATFORM=xcb",
                                     "HOME=" + (dir_.path() / "home").string(),
                                     "XDG_CONFIG_HOME=" + (dir_.path() / "config").string()},
            dir_.path().string(), (dir_.path() / "corvane.log").string());
    }

    // The main window in front with the study loaded and its first series
    // previewed.
    void StartOnTheStudy() {
        Start({study_.string()});
        ASSERT_NO_FATAL_FAILURE(WaitForTheLoad());
        main_ = *x_->Find("Corvane");
    }

    // A load has ended when its progress window ("Loading DICOM...", which
    // takes the keys while it shows) has been gone for a second and the main
    // window is in front.
    void WaitForTheLoad() {
        auto gone = std::chrono::steady_clock::now();
        ASSERT_EVENTUALLY([&] {
            if (x_->Find("Loading DICOM")) gone = std::chrono::steady_clock::now();
            return std::chrono::steady_clock::now() - gone > std::chrono::seconds(1);
        }());
        ASSERT_EVENTUALLY(x_->TitleOfActive().rfind("Corvane", 0) == 0);
    }

    // Enter on the main window: a viewer of the previewed series.
    void OpenViewer() {
        ASSERT_EVENTUALLY(PressUntil("Return", "Image Box"));
        viewer_ = *x_->Find("Image Box");
        Pause(300);
    }

    // Presses key every 2 s until a window whose title starts with prefix
    // shows (a load may still be under way at the first press).
    bool PressUntil(const std::string& key, const std::string& prefix) {
        if (x_->Find(prefix)) return true;
        x_->Key(key);
        for (int i = 0; i < 20; ++i) {
            if (x_->Find(prefix)) return true;
            Pause(100);
        }
        return bool(x_->Find(prefix));
    }

    // The picture of a window once it has stopped changing.
    QImage Settled(const Window& window) {
        QImage last = x_->Grab(window);
        for (int i = 0; i < 40; ++i) {
            Pause(100);
            QImage now = x_->Grab(window);
            if (DifferentPixels(now, last) == 0) return now;
            last = now;
        }
        return last;
    }

    // The window's picture once it has become other than `than` (a key may
    // take a while under load) and stopped changing; `than` itself when it
    // does not change within the wait.
    QImage ChangedFrom(const Window& window, const QImage& than) {
        for (int i = 0; i < 50 && DifferentPixels(x_->Grab(window), than) == 0; ++i) Pause(100);
        return Settled(window);
    }

    // Waits for the window to show `expected`; answers how many pixels still differ.
    long DifferenceFrom(const Window& window, const QImage& expected) {
        long differing = DifferentPixels(x_->Grab(window), expected);
        for (int i = 0; i < 50 && differing != 0; ++i) {
            Pause(100);
            differing = DifferentPixels(x_->Grab(window), expected);
        }
        return differing;
    }

    // A click on the main window where no viewer covers it: it comes to the front.
    void ClickTheMainWindow() {
        x_->Click(VisiblePointOf(Refreshed(main_)));
        ASSERT_EVENTUALLY(x_->TitleOfActive().rfind("Corvane", 0) == 0);
    }

    // Opens a menu by its mnemonic and chooses the item so many places down.
    void ChooseFromMenu(const std::string& mnemonic, int down) {
        x_->Key(mnemonic);
        Pause(300);
        for (int i = 0; i < down; ++i) x_->Key("Down");
        x_->Key("Return");
    }

    // A point of the window that no other window covers.
    QPoint VisiblePointOf(const Window& window) {
        for (int y = window.client.bottom() - 10; y > window.client.top(); y -= 20)
            for (int x = window.client.left() + 10; x < window.client.right(); x += 20)
                if (const auto top = x_->TopAt({x, y}); top && top->id == window.id) return {x, y};
        ADD_FAILURE() << "no point of " << window.title << " is in sight";
        return window.client.center();
    }

    // The window's picture once a key has had its effect.
    QImage AfterKey(const std::string& key, const Window& window) {
        x_->Key(key);
        return Settled(window);
    }

    Window Refreshed(const Window& window) {
        for (const Window& w : x_->Windows())
            if (w.id == window.id) return w;
        return window;
    }

    void SaveShot(const std::string& name) {
        const char* folder = std::getenv("CORVANE_E2E_SHOTS");
        if (!folder) return;
        fs::create_directories(folder);
        x_->Grab(QRect(QPoint(0, 0), x_->size()))
            .save(QString::fromStdString((fs::path(folder) / name).string()));
    }

    // The first row after the header of the measurements M saves at csv,
    // once the file is there.
    std::string SavedMeasurementRow(const std::string& csv) {
        AnswerPicker(csv);
        EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(csv) && fs::file_size(csv) > 0; },
                                    testing_support::WaitMilliseconds()))
            << csv << " was not written";
        Pause(200);
        std::istringstream lines(testing_support::ReadBytes(csv));
        std::string header, row;
        std::getline(lines, header);
        std::getline(lines, row);
        return row;
    }

    // What a shell command prints.
    static std::string CommandOutput(const std::string& command) {
        std::unique_ptr<FILE, decltype(&pclose)> run(popen(command.c_str(), "r"), pclose);
        std::string out;
        char buffer[4096];
        while (run && std::fgets(buffer, sizeof buffer, run.get())) out += buffer;
        return out;
    }

    // What the built program prints for the arguments (a shell's words).
    static std::string ProgramOutput(const std::string& arguments) {
        return CommandOutput(std::string(CORVANE_PROGRAM) + " " + arguments);
    }

    // Types a path into the file or folder picker in front and accepts it.
    void AnswerPicker(const std::string& path) {
        ASSERT_EVENTUALLY(x_->TitleOfActive() != "" && x_->TitleOfActive() != main_.title &&
                          x_->TitleOfActive().rfind("Image Box", 0) != 0);
        const e2e::WindowId picker = x_->Active();
        Pause(300);
        x_->Key("ctrl+a");
        x_->Type(path);
        // The first Return may only take the completion the picker offers.
        for (int i = 0; i < 3 && x_->Active() == picker; ++i) {
            Pause(400);
            x_->Key("Return");
            Pause(400);
        }
    }

    void TearDown() override {
        if (HasFailure()) {
            std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            std::replace(name.begin(), name.end(), '/', '-');
            SaveShot("failed-" + name + ".png");
            const std::string log =
                testing_support::ReadBytes((dir_.path() / "corvane.log").string());
            std::cerr << "Corvane printed:\n" << log << "\nwindows:";
            for (const Window& w : x_->Windows()) std::cerr << " [" << w.title << "]";
            std::cerr << "\nactive: " << x_->TitleOfActive() << "\n";
        }
        program_.reset();
        x_.reset();
    }

    testing_support::TempDir dir_;
    fs::path study_;
    std::unique_ptr<e2e::XSession> x_;
    std::unique_ptr<e2e::Process> program_;
    Window main_, viewer_;
};

class EndToEndOnScreens : public EndToEnd, public ::testing::WithParamInterface<Screen> {
  protected:
    Screen ScreenSize() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Screens, EndToEndOnScreens,
                         ::testing::Values(Screen{1366, 768}, Screen{1920, 1080}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

TEST_P(EndToEndOnScreens, ViewerOpensInFrontAndStepsByKeysAndWheel) {
    StartOnTheStudy();
    OpenViewer();
    ASSERT_EVENTUALLY(x_->TitleOfActive().rfind("Image Box", 0) == 0);
    const QPoint centre = viewer_.client.center();
    ASSERT_TRUE(x_->TopAt(centre));
    EXPECT_EQ(x_->TopAt(centre)->id, viewer_.id) << "the viewer is not in front";
    const QRect screen(QPoint(0, 0), x_->size());
    for (const Window& w : {Refreshed(main_), Refreshed(viewer_)})
        EXPECT_TRUE(screen.contains(x_->FrameOf(w))) << w.title << " is not whole on the screen";
    if (ScreenSize().width == 1366) SaveShot("viewer-in-front.png");

    const QPoint aside = viewer_.client.bottomLeft() + QPoint(2, -2);  // off the picture
    x_->MoveTo(aside);
    const QImage first = Settled(viewer_);
    const QImage last = AfterKey("End", viewer_);
    EXPECT_GT(DifferentPixels(first, last), 100) << "End did not step";
    EXPECT_EQ(DifferentPixels(AfterKey("Home", viewer_), first), 0) << "Home did not come back";
    const QImage second = AfterKey("Down", viewer_);
    EXPECT_GT(DifferentPixels(second, first), 100) << "Down did not step";
    EXPECT_EQ(DifferentPixels(AfterKey("Up", viewer_), first), 0) << "Up did not step back";

    x_->Wheel(centre, -1);
    x_->MoveTo(aside);
    EXPECT_EQ(DifferentPixels(Settled(viewer_), second), 0) << "the wheel did not step";
    x_->Wheel(centre, 1);
    x_->MoveTo(aside);
    EXPECT_EQ(DifferentPixels(Settled(viewer_), first), 0) << "the wheel did not step back";
}

TEST_F(EndToEnd, PresetsAndAMiddleDragChangeThePicture) {
    StartOnTheStudy();
    OpenViewer();
    const QPoint corner = viewer_.client.bottomLeft() + QPoint(2, -2);
    x_->MoveTo(corner);
    const QImage scaled = Settled(viewer_);
    const QImage file = AfterKey("0", viewer_);  // the file's window, 40/400
    EXPECT_GT(DifferentPixels(scaled, file), 500) << "0 did not leave the scaled display";
    const QImage bone = AfterKey("2", viewer_);  // a bone window: the ball's 300 HU much darker
    EXPECT_GT(DifferentPixels(file, bone), 500) << "2 did not choose the bone window";
    EXPECT_EQ(DifferentPixels(AfterKey("0", viewer_), file), 0)
        << "0 did not give the file's window";
    x_->Drag(viewer_.client.center(), viewer_.client.center() + QPoint(120, 60), 2);
    x_->MoveTo(corner);
    EXPECT_GT(DifferentPixels(Settled(viewer_), file), 500) << "the middle drag did nothing";
}

TEST_F(EndToEnd, DistanceDrawnWithDIsInTheCsvSavedWithM) {
    StartOnTheStudy();
    OpenViewer();
    x_->Key("d");
    const QPoint from = viewer_.client.center() + QPoint(-100, 20);
    x_->Drag(from, from + QPoint(200, 0));
    x_->Key("m");
    const std::string row = SavedMeasurementRow((dir_.path() / "distance.csv").string());
    // 1,distance,"length",21.997,"mm","mm","31.709 50.564;63.133 50.564"
    double value = 0, c1 = 0, r1 = 0, c2 = 0, r2 = 0;
    ASSERT_EQ(
        std::sscanf(row.c_str(), "1,distance,\"length\",%lf,\"mm\",\"mm\",\"%lf %lf;%lf %lf\"",
                    &value, &c1, &r1, &c2, &r2),
        5)
        << row;
    EXPECT_NEAR(r1, r2, 0.5) << "a level drag gave a slanted line: " << row;
    EXPECT_GT(c2 - c1, 20) << row;
    EXPECT_NEAR(value, std::hypot(c2 - c1, r2 - r1) * 0.7, 0.01) << row;
    // The picker came over the viewer, which has the keys again.
    ASSERT_EVENTUALLY(x_->Active() == viewer_.id);

    // K keeps the same line as a presentation state, its length beside it.
    x_->Key("k");
    const std::string state = (dir_.path() / "distance_state.dcm").string();
    AnswerPicker(state);
    ASSERT_EVENTUALLY(fs::exists(state) && fs::file_size(state) > 0);
    Pause(200);
    const std::string kept = CommandOutput(
        "/usr/bin/python3 " CORVANE_TEST_SUPPORT_DIR "/read_presentation_state.py " + state);
    // The length as the CSV wrote it: 1,distance,"length",21.997,...
    const std::size_t valueAt = row.find(',', row.find(',', row.find(',') + 1) + 1) + 1;
    const std::string length = row.substr(valueAt, row.find(',', valueAt) - valueAt);
    EXPECT_NE(kept.find(" POLYLINE PIXEL "), std::string::npos) << kept;
    EXPECT_NE(kept.find("| " + length + " mm\n"), std::string::npos) << kept;
    ASSERT_EVENTUALLY(x_->Active() == viewer_.id);
}

// The viewer's menu saves the cine as a movie: the picker comes in front,
// every slice becomes a picture, and the viewer has the keys again.
TEST_F(EndToEnd, TheViewersMenuSavesTheCineAsAMovie) {
    StartOnTheStudy();
    OpenViewer();
    x_->Click(viewer_.client.center(), 3);
    Pause(500);
    x_->Key("Up");  // from the top round to the menu's last command
    x_->Key("Return");
    const std::string movie = (dir_.path() / "cine.mp4").string();
    AnswerPicker(movie);
    ASSERT_EVENTUALLY(CommandOutput("ffprobe -v error -select_streams v -count_frames "
                                    "-show_entries stream=width,height,nb_read_frames -of "
                                    "csv=p=0 " +
                                    movie + " 2>/dev/null") == "96,96,24\n");
    ASSERT_EVENTUALLY(x_->Active() == viewer_.id);
}

// C then a line: the question for its true length comes in front with the
// keys, and what is typed there calibrates the distances drawn after it.
TEST_F(EndToEnd, ACalibrationLineAsksForItsLengthInFront) {
    StartOnTheStudy();
    OpenViewer();
    x_->Key("c");
    const QPoint from = viewer_.client.center() + QPoint(-100, 20);
    x_->Drag(from, from + QPoint(200, 0));
    ASSERT_EVENTUALLY(x_->Active() != viewer_.id && x_->Active() != main_.id);
    Pause(300);
    x_->Key("ctrl+a");
    x_->Type("100");
    x_->Key("Return");
    ASSERT_EVENTUALLY(x_->Active() == viewer_.id);
    x_->Key("d");
    x_->Drag(from, from + QPoint(200, 0));
    x_->Key("m");
    const std::string row = SavedMeasurementRow((dir_.path() / "calibrated.csv").string());
    double value = 0;
    ASSERT_EQ(std::sscanf(row.c_str(), "1,distance,\"length\",%lf,\"mm\",\"calibrated\"", &value),
              1)
        << row;
    EXPECT_NEAR(value, 100, 1) << row;
}

// Down in the series list chooses the next series; its viewer closes by
// its frame's button and the main window has the keys again.
TEST_P(EndToEndOnScreens, ASeriesChosenByKeyOpensAndItsViewerCloses) {
    StartOnTheStudy();
    ASSERT_EVENTUALLY(PressUntil("Return", "Image Box"));
    x_->Key("Escape");  // Esc closes a viewer
    ASSERT_EVENTUALLY(!x_->Find("Image Box"));
    ASSERT_EVENTUALLY(x_->TitleOfActive().rfind("Corvane", 0) == 0);
    x_->Key("Down");
    x_->Key("Return");
    ASSERT_EVENTUALLY(x_->TitleOfActive() == "Image Box — Sample^Patient — 2 Scout");
    viewer_ = *x_->Find("Image Box");
    x_->Click(x_->CloseButtonOf(viewer_.id));
    ASSERT_EVENTUALLY(!x_->Find("Image Box"));
    ASSERT_EVENTUALLY(x_->TitleOfActive().rfind("Corvane", 0) == 0);
    EXPECT_TRUE(program_->running());
}

TEST_F(EndToEnd, ReformatWindowTakesItsKeysAndClicks) {
    StartOnTheStudy();
    OpenViewer();
    x_->Key("v");
    ASSERT_EVENTUALLY(x_->TitleOfActive().rfind("Reformat", 0) == 0);
    Window reformat = *x_->Find("Reformat");
    Pause(300);
    reformat = Refreshed(reformat);
    EXPECT_TRUE(QRect(QPoint(0, 0), x_->size()).contains(x_->FrameOf(reformat)))
        << "the reformat window does not fit the screen";
    const QPoint corner = reformat.client.topLeft() + QPoint(1, 1);
    x_->MoveTo(corner);
    const QImage scaled = Settled(reformat);
    const QImage start = AfterKey("0", reformat);
    EXPECT_GT(DifferentPixels(scaled, start), 500) << "0 did not leave the scaled display";
    const QImage bone = AfterKey("2", reformat);
    EXPECT_GT(DifferentPixels(start, bone), 500) << "2 did not choose the bone window";
    x_->Key("0");
    // Had the slab box taken the keys, it would now say 20 mm and the
    // picture would differ.
    const QImage back = Settled(reformat);
    EXPECT_LT(DifferentPixels(back, start), 50) << "0 did not give the file's window back";

    // A click in the top-left (axial) pane moves the crosshair: the other panes follow.
    const QRect axial(reformat.client.topLeft(), reformat.client.size() / 2);
    x_->Click(axial.center() + QPoint(axial.width() / 6, axial.height() / 6));
    x_->MoveTo(corner);
    const QImage moved = Settled(reformat);
    const QRect sagittal(QPoint(0, reformat.client.height() / 2 + 10),
                         QSize(reformat.client.width() / 2, reformat.client.height() / 2 - 20));
    EXPECT_GT(DifferentPixels(moved.copy(sagittal), back.copy(sagittal)), 100)
        << "the click did not move the crosshair";
}

// Two axial series of one frame of reference, Axial 5 (z 0, 5 ...) and
// Axial 2 (z 3, 5 ...), and a coronal series across them. One step down
// from Axial 5's first image lies at z 5: Axial 2's second image.
TEST_F(EndToEnd, LinkedViewersTileStepTogetherAndShowReferenceLines) {
    const fs::path folder = dir_.path() / "compare";
    testing_support::WriteCompareStudy(folder);
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Axial_5_", 0) != 0 && name.rfind("Axial_2_", 0) != 0 &&
            name.rfind("Coronal_", 0) != 0)
            fs::remove(entry.path());
    }
    Start({folder.string()});
    ASSERT_NO_FATAL_FAILURE(WaitForTheLoad());
    main_ = *x_->Find("Corvane");
    // A viewer of each series: Enter, then Down to the next series.
    ASSERT_EVENTUALLY(PressUntil("Return", "Image Box"));
    // Viewers open large: the main window comes to the front as from a taskbar.
    const auto activateMain = [this] {
        x_->Activate(main_.id);
        ASSERT_EVENTUALLY(x_->Active() == main_.id);
    };
    for (std::size_t open = 3; open <= 4; ++open) {
        ASSERT_NO_FATAL_FAILURE(activateMain());
        x_->Key("Down");
        x_->Key("Return");
        ASSERT_EVENTUALLY(x_->Windows().size() == open &&
                          x_->TitleOfActive().rfind("Image Box", 0) == 0);
    }
    const std::string box = "Image Box — Compare^Patient — ";
    ASSERT_TRUE(x_->Find(box + "1 Axial 5") && x_->Find(box + "2 Axial 2") &&
                x_->Find(box + "3 Coronal"));

    // Ctrl+T tiles them, Ctrl+L links them.
    ASSERT_NO_FATAL_FAILURE(activateMain());
    x_->Key("ctrl+t");
    const auto tiled = [&] {
        std::vector<QRect> frames;
        for (const Window& w : x_->Windows())
            if (w.title.rfind("Image Box", 0) == 0) frames.push_back(x_->FrameOf(w));
        return frames.size() == 3 && !frames[0].intersects(frames[1]) &&
               !frames[0].intersects(frames[2]) && !frames[1].intersects(frames[2]);
    };
    ASSERT_EVENTUALLY(tiled());
    Pause(300);
    const Window leader = *x_->Find(box + "1 Axial 5"), follower = *x_->Find(box + "2 Axial 2"),
                 coronal = *x_->Find(box + "3 Coronal");
    const QRect screen(QPoint(0, 0), x_->size());
    for (const Window& w : {leader, follower, coronal}) {
        EXPECT_TRUE(screen.contains(x_->FrameOf(w))) << w.title << " leaves the screen";
        for (const Window& other : {leader, follower, coronal})
            EXPECT_TRUE(w.id == other.id || !x_->FrameOf(w).intersects(x_->FrameOf(other)))
                << w.title << " and " << other.title << " overlap";
    }
    x_->Key("ctrl+l");
    const QPoint aside = screen.bottomRight() - QPoint(2, 2);
    x_->MoveTo(aside);
    const QImage before = Settled(follower), coronalBefore = Settled(coronal);

    x_->Activate(leader.id);
    ASSERT_EVENTUALLY(x_->Active() == leader.id);
    x_->Key("Down");
    x_->MoveTo(aside);
    const QImage followed = ChangedFrom(follower, before);
    EXPECT_GT(DifferentPixels(followed, before), 100) << "the linked viewer did not follow";
    // The coronal stays on its image; the axial slices' lines on it move.
    EXPECT_GT(DifferentPixels(ChangedFrom(coronal, coronalBefore), coronalBefore), 20)
        << "the reference lines did not move";
    SaveShot("linked-viewers.png");
    // The follower's own second image looks the same.
    x_->Activate(follower.id);
    ASSERT_EVENTUALLY(x_->Active() == follower.id);
    x_->Key("Up");
    EXPECT_EQ(DifferenceFrom(follower, before), 0);
    x_->Key("Down");
    EXPECT_EQ(DifferenceFrom(follower, followed), 0)
        << "the linked viewer showed another image than its second";

    // A window chosen in one stays there until Ctrl+Shift+L links the display too.
    x_->Activate(leader.id);
    ASSERT_EVENTUALLY(x_->Active() == leader.id);
    x_->Key("0");  // every viewer now shows its file's window
    x_->MoveTo(aside);
    const QImage fileWindow = ChangedFrom(follower, followed);
    x_->Key("2");
    x_->MoveTo(aside);
    EXPECT_EQ(DifferentPixels(Settled(follower), fileWindow), 0) << "the window was shared unasked";
    ASSERT_NO_FATAL_FAILURE(activateMain());
    x_->Key("ctrl+shift+l");
    x_->Activate(leader.id);
    ASSERT_EVENTUALLY(x_->Active() == leader.id);
    x_->Key("4");
    x_->MoveTo(aside);
    EXPECT_GT(DifferentPixels(ChangedFrom(follower, fileWindow), fileWindow), 100)
        << "the window was not shared";

    // L takes the follower out: the leader steps alone.
    x_->Activate(follower.id);
    ASSERT_EVENTUALLY(x_->Active() == follower.id);
    x_->Key("l");
    const QImage unlinked = Settled(follower);
    x_->Activate(leader.id);
    ASSERT_EVENTUALLY(x_->Active() == leader.id);
    x_->Key("Down");
    x_->MoveTo(aside);
    EXPECT_EQ(DifferentPixels(Settled(follower), unlinked), 0) << "an unlinked viewer followed";
}

// The selected series and its prior: View > Compare with Prior Study opens
// both, side by side and stepping together.
TEST_F(EndToEnd, ThePriorStudyOpensBesideTheSeriesLinked) {
    const fs::path folder = dir_.path() / "compare";
    testing_support::WriteCompareStudy(folder);
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Axial_5_", 0) != 0 && name.rfind("Axial_5mm_", 0) != 0)
            fs::remove(entry.path());
    }
    Start({folder.string()});
    ASSERT_NO_FATAL_FAILURE(WaitForTheLoad());
    main_ = *x_->Find("Corvane");
    // The list shows the prior first: it has no prior of its own, and says so.
    ChooseFromMenu("alt+v", 6);
    ASSERT_EVENTUALLY(x_->TitleOfActive() == "Corvane");
    x_->Key("Return");
    ASSERT_EVENTUALLY(x_->Active() == main_.id);
    x_->Key("Down");  // the current study's series
    Pause(300);
    ChooseFromMenu("alt+v", 6);
    const std::string box = "Image Box \u2014 Compare^Patient \u2014 1 ";
    ASSERT_EVENTUALLY(x_->Find(box + "Axial 5mm") && x_->Find(box + "Axial 5"));
    ASSERT_EVENTUALLY(x_->TitleOfActive() == box + "Axial 5");
    Pause(300);
    // Titles, whole: one is the start of the other.
    const auto titled = [this](const std::string& title) {
        for (const Window& w : x_->Windows())
            if (w.title == title) return w;
        return Window{};
    };
    const Window now = titled(box + "Axial 5"), prior = titled(box + "Axial 5mm");
    ASSERT_NE(now.id, prior.id);
    EXPECT_FALSE(x_->FrameOf(now).intersects(x_->FrameOf(prior))) << "not side by side";
    const QPoint aside = QPoint(x_->size().width(), x_->size().height()) - QPoint(2, 2);
    x_->MoveTo(aside);
    const QImage before = Settled(prior);
    x_->Key("Down");
    x_->MoveTo(aside);
    EXPECT_GT(DifferentPixels(ChangedFrom(prior, before), before), 100)
        << "the prior did not follow";

    // View > Open Patient's Series Side by Side: the patient's two series
    // again, all four viewers tiled.
    x_->Activate(main_.id);
    ASSERT_EVENTUALLY(x_->Active() == main_.id);
    ChooseFromMenu("alt+v", 5);
    const auto boxes = [this] {
        std::vector<QRect> frames;
        for (const Window& w : x_->Windows())
            if (w.title.rfind("Image Box", 0) == 0) frames.push_back(x_->FrameOf(w));
        return frames;
    };
    ASSERT_EVENTUALLY(boxes().size() == 4);
    const auto apart = [&] {
        const std::vector<QRect> frames = boxes();
        for (std::size_t i = 0; i < frames.size(); ++i)
            for (std::size_t j = i + 1; j < frames.size(); ++j)
                if (frames[i].intersects(frames[j])) return false;
        return true;
    };
    ASSERT_EVENTUALLY(apart());
}

TEST_F(EndToEnd, DiscOpensFromTheFileMenu) {
    const fs::path disc = e2e::WriteDisc(dir_.path());
    Start({});
    ASSERT_EVENTUALLY(x_->TitleOfActive().rfind("Corvane", 0) == 0);
    main_ = *x_->Find("Corvane");
    ChooseFromMenu("alt+f", 2);
    AnswerPicker((disc / "DICOMDIR").string());
    ASSERT_NO_FATAL_FAILURE(WaitForTheLoad());
    ASSERT_EVENTUALLY(PressUntil("Return", "Image Box — Disc^Patient"));
    ASSERT_EVENTUALLY(x_->TitleOfActive().rfind("Image Box — Disc^Patient", 0) == 0);
}

// File > Export DICOM...: picker, question and the closing box each in
// front with the keys; the disc written reads back de-identified.
TEST_F(EndToEnd, ExportDicomWritesADeidentifiedDisc) {
    StartOnTheStudy();
    const fs::path disc = dir_.path() / "disc";
    fs::create_directory(disc);
    ChooseFromMenu("alt+f", 4);
    AnswerPicker(disc.string());
    // The question, over the main window: Return says Yes.
    ASSERT_EVENTUALLY(x_->Active() != main_.id && x_->TitleOfActive() == "Corvane");
    x_->Key("Return");
    ASSERT_EVENTUALLY(fs::exists(disc / "DICOMDIR"));
    ASSERT_EVENTUALLY(x_->Active() != main_.id && x_->TitleOfActive() == "Corvane");
    x_->Key("Return");
    ASSERT_EVENTUALLY(x_->Active() == main_.id);

    const std::string read = ProgramOutput("--scan --tree " + disc.string());
    EXPECT_NE(read.find("patient\tAnonymous^1\t"), std::string::npos) << read;
    EXPECT_EQ(read.find("Sample^Patient"), std::string::npos) << read;
    EXPECT_NE(read.find("series\t"), std::string::npos) << read;
}

// File > Send Series to Archive...: the archive typed in the question in
// front, the shown series goes there by C-STORE, and the closing box is in
// front until answered.
TEST_F(EndToEnd, TheShownSeriesIsSentToAnArchive) {
    testing_support::OrthancServer archive;
    StartOnTheStudy();
    ChooseFromMenu("alt+f", 5);
    ASSERT_EVENTUALLY(x_->Active() != main_.id && x_->TitleOfActive() == "Corvane");
    Pause(300);
    x_->Key("ctrl+a");
    x_->Type(archive.Node());
    x_->Key("Return");
    // The closing box comes once the send has ended.
    const std::string query = "--query " + archive.Node() + " --patient 'Sample*' --series";
    ASSERT_EVENTUALLY(ProgramOutput(query).find("series\t") != std::string::npos);
    ASSERT_EVENTUALLY(x_->Active() != main_.id && x_->TitleOfActive() == "Corvane");
    x_->Key("Return");
    ASSERT_EVENTUALLY(x_->Active() == main_.id);
}

TEST_F(EndToEnd, AboutAnswersAndCtrlQEndsTheProgram) {
    StartOnTheStudy();
    OpenViewer();
    ASSERT_NO_FATAL_FAILURE(ClickTheMainWindow());
    ChooseFromMenu("alt+h", 0);
    ASSERT_EVENTUALLY(x_->TitleOfActive().rfind("About", 0) == 0);
    x_->Key("Return");
    ASSERT_EVENTUALLY(x_->TitleOfActive().rfind("Corvane", 0) == 0);
    x_->Key("ctrl+q");
    EXPECT_EQ(program_->WaitForExit(15000), 0);
    EXPECT_FALSE(x_->Find("Image Box")) << "a viewer outlived the program";
}

// Several windows at once, in any order: the Online Database takes typing
// beside an open viewer, the viewer its keys again, and each closes by its
// frame's button.
TEST_F(EndToEnd, OnlineDatabaseAndViewerAnswerSideBySide) {
    StartOnTheStudy();
    OpenViewer();
    ASSERT_NO_FATAL_FAILURE(ClickTheMainWindow());
    ChooseFromMenu("alt+f", 6);
    ASSERT_EVENTUALLY(x_->TitleOfActive() == "Online Database");
    const Window online = *x_->Find("Online Database");
    Pause(300);
    const QImage before = Settled(online);
    x_->Type("Doe");
    EXPECT_GT(DifferentPixels(Settled(online), before), 20) << "the typing did not show";

    x_->Click(VisiblePointOf(Refreshed(viewer_)));
    ASSERT_EVENTUALLY(x_->Active() == viewer_.id);
    const QPoint aside = viewer_.client.bottomLeft() + QPoint(2, -2);
    x_->MoveTo(aside);
    const QImage first = Settled(Refreshed(viewer_));
    EXPECT_GT(DifferentPixels(AfterKey("End", Refreshed(viewer_)), first), 100)
        << "End did not step";

    // Raised again as from a taskbar, it takes the keys and closes by its button.
    x_->Activate(online.id);
    ASSERT_EVENTUALLY(x_->Active() == online.id);
    ASSERT_EQ(x_->TopAt(Refreshed(online).client.center())->id, online.id);
    x_->Click(x_->CloseButtonOf(online.id));
    ASSERT_EVENTUALLY(!x_->Find("Online Database"));
    EXPECT_TRUE(x_->Find("Image Box"));
    EXPECT_TRUE(program_->running());
}

// The updater on its own: its dialog comes up in front, the box saying the
// server cannot be reached takes Enter, and its frame's close button ends it. Its
// folder is a copy, whose update.ini names a closed port on this machine.
TEST_F(EndToEnd, UpdaterAnswersAndCancels) {
    const fs::path folder = dir_.path() / "program";
    fs::create_directories(folder);
    const fs::path built = fs::path(CORVANE_PROGRAM).parent_path();
    for (const char* file : {"Fennup", "TVerSvr.dll"}) fs::copy_file(built / file, folder / file);
    fs::copy(built / "res", folder / "res", fs::copy_options::recursive);
    std::ofstream(folder / "update.ini")
        << "[update]\nweb_server = http://127.0.0.1:" << testing_support::FreePort() << "\n";
    program_ = std::make_unique<e2e::Process>(
        std::vector<std::string>{(folder / "Fennup").string()},
        std::vector<std::string>{x_->DisplayVariable(), "QT_QPA_PLATFORM=xcb",
                                 "HOME=" + (dir_.path() / "home").string(),
                                 "XDG_CONFIG_HOME=" + (dir_.path() / "config").string()},
        folder.string(), (dir_.path() / "corvane.log").string());
    ASSERT_EVENTUALLY(x_->Find("Corvane Update"));
    // The check fails at once: its box over the dialog has the keys.
    ASSERT_EVENTUALLY(x_->TitleOfActive() == "Fennup");
    x_->Key("Return");
    ASSERT_EVENTUALLY(x_->TitleOfActive().rfind("Corvane Update", 0) == 0);
    const Window updater = *x_->Find("Corvane Update");
    x_->Click(x_->CloseButtonOf(updater.id));
    EXPECT_EQ(program_->WaitForExit(15000), 0);
}

}  // namespace
