#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "corvane/app/image_box_dlg.h"
#include "corvane/app/measure_drawing.h"
#include "corvane/app/text_rows.h"
#include "corvane/app/viewer_keys.h"
#include "corvane/imaging/grey_bitmap.h"
#include "corvane/imaging/number_text.h"
#include "corvane/imaging/viewer_geometry.h"
#include "corvane/measure/measure_result.h"
#include "corvane/messages/user_messages.h"
#include "platform/core/message_queue.h"
#include "platform/core/scripted_prompts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/viewer_input.h"
#include "tests/support/wait.h"

using namespace corvane;

namespace {

// A catalogue with one series of three 512 x 512 images: image k has its
// first row at 4000 and the rest at 100 + k.
class Viewer : public ::testing::Test {
  protected:
    void SetUp() override {
        auto record = std::make_shared<CTarnImageInfo>();
        CTarnImageInfo& s = *record;
        s.rows = s.columns = 512;
        s.patientName = "Doe^Jane";
        s.patientDob = "19700101";
        s.spacing[0] = 0.48828125;
        s.spacing[1] = 0.48828125;
        s.spacing[2] = 5.0;
        s.calibration = {CalibrationBasis::PixelSpacing, 0.48828125, 0.48828125, {}};
        s.valueUnits = "HU";
        std::vector<std::uint32_t> pixels(512 * 512);
        for (int k = 0; k < 3; ++k) {
            std::fill(pixels.begin(), pixels.end(), 100u + k);
            std::fill(pixels.begin(), pixels.begin() + 512, 4000u);
            s.AddImage(20 + k, "f" + std::to_string(k), pixels.data());  // keys are not indexes
        }
        s.header.AppendRow({"0x0008", "0x0060", "Modality", "CS"}, "CT");
        s.header.AppendRow({"0x0008", "0x0070", "Manufacturer", "LO"}, "");
        viewer_ = new CTarnImageBoxDlg(SharedSeries::Alone(record), 0, 7, parent_.handle(), nullptr,
                                       nullptr, &prompts_);
        viewer_->setFixedSize(1000, 700);
        viewer_->show();
        viewer_->RedrawViewer(1);
    }
    void TearDown() override {
        if (viewer_) viewer_->close();
        ASSERT_EVENTUALLY(viewer_.isNull());
    }

    void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at) {
        testing_support::SendMouse(viewer_, type, button, held, at);
    }
    void Drag(Qt::MouseButton button, QPoint from, QPoint to) {
        Mouse(QEvent::MouseButtonPress, button, button, from);
        Mouse(QEvent::MouseMove, Qt::NoButton, button, to);
    }
    void Wheel(int delta) { testing_support::SendWheel(viewer_, delta); }
    void Key(int key, Qt::KeyboardModifiers modifiers) {
        testing_support::SendKey(viewer_, key, modifiers);
    }
    QRgb Pixel(int x, int y) const { return viewer_->canvas().pixel(x, y); }

    // Where image point p is on the canvas now.
    QPoint OnCanvas(ImagePoint p) const {
        double x = 0, y = 0;
        CanvasPointOf(viewer_->view(), 512, p, x, y);
        return QPoint(int(std::lround(x)), int(std::lround(y)));
    }
    ImagePoint InImage(QPoint at) const {
        return ImagePointAt(viewer_->view(), 512, at.x(), at.y());
    }
    void LeftDrag(QPoint from, QPoint to) {
        Drag(Qt::LeftButton, from, to);
        Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
    }
    // Whether a measurement's line (green, or orange when selected) passes
    // within two pixels of at; the picture there is a dark grey.
    bool LineNear(QPoint at) const {
        for (int dy = -2; dy <= 2; ++dy) {
            if (viewer_->canvas().pixelColor(at + QPoint(0, dy)).green() > 100) return true;
        }
        return false;
    }
    const std::vector<Measurement>& Measured(int key) const {
        return viewer_->measurements().On(key);
    }

    platform::ScriptedPrompts prompts_;
    platform::MessageQueue parent_;
    QPointer<CTarnImageBoxDlg> viewer_;
};

// How many pictures Debian's ffprobe decodes from a movie; -1 while it
// cannot read it.
int PicturesIn(const std::string& movie) {
    const std::string command =
        "ffprobe -v error -select_streams v -count_frames -show_entries "
        "stream=nb_read_frames -of csv=p=0 " +
        movie + " 2>/dev/null";
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
    int count = -1;
    if (!pipe || std::fscanf(pipe.get(), "%d", &count) != 1) return -1;
    return count;
}

// Save Cine as Movie offers an MP4 named after the series and writes every
// image on a job.
TEST_F(Viewer, SaveCineAsMovieWritesEveryImage) {
    testing_support::TempDir dir;
    prompts_.QueuePick(dir.File("cine.mp4"));
    viewer_->SaveCineMovie();
    EXPECT_EQ(prompts_.LastSaveOffer().filter, "MP4 movies (*.mp4)");
    EXPECT_EQ(std::filesystem::path(prompts_.LastSaveOffer().suggested).extension(), ".mp4");
    ASSERT_EVENTUALLY(PicturesIn(dir.File("cine.mp4")) == 3);
    EXPECT_TRUE(prompts_.Messages().empty());
}

TEST_F(Viewer, FitsThePictureWithItsMargin) {
    const CTarnImageView& v = viewer_->view();
    EXPECT_DOUBLE_EQ(v.scale, double(float(512.0)) / 652.0);
    EXPECT_FLOAT_EQ(v.dw, 652.0f);
    EXPECT_FLOAT_EQ(v.dh, 652.0f);
    EXPECT_FLOAT_EQ(v.ox, 174.0f);
    EXPECT_FLOAT_EQ(v.oy, 24.0f);
    EXPECT_EQ(v.panX, 0.0f);
    // Upright: the image's first row at the top of the picture.
    EXPECT_GT(qGray(Pixel(174 + 300, 24)), 200);
    EXPECT_LT(qGray(Pixel(174 + 300, 24 + 600)), 30);
    EXPECT_EQ(Pixel(10, 690), qRgb(0, 0, 0));  // no navigator at zoom 1
}

TEST_F(Viewer, WheelStepsSlicesAndStopsAtBothEnds) {
    const std::uint64_t start = GreyBitmapsMade();
    Wheel(+120);  // away from the user on slice 0
    EXPECT_EQ(viewer_->image(), 0);
    EXPECT_EQ(GreyBitmapsMade(), start);
    Wheel(-120);
    Wheel(-120);
    EXPECT_EQ(viewer_->image(), 2);
    const std::uint64_t atEnd = GreyBitmapsMade();
    Wheel(-360);  // towards the user on the last slice
    EXPECT_EQ(viewer_->image(), 2);
    EXPECT_EQ(GreyBitmapsMade(), atEnd);
}

TEST_F(Viewer, RightDragZoomsAndReturningToOneRecentres) {
    Drag(Qt::RightButton, QPoint(500, 300), QPoint(550, 340));
    EXPECT_DOUBLE_EQ(viewer_->view().zoom, 1.5);
    Mouse(QEvent::MouseMove, Qt::NoButton, Qt::RightButton, QPoint(470, 300));
    EXPECT_DOUBLE_EQ(viewer_->view().zoom, 1.0);
    EXPECT_EQ(viewer_->view().recentre, 1);
    Mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, QPoint(470, 300));
}

TEST_F(Viewer, ZoomTwoShowsTheNavigatorAndPanStopsAtItsLimits) {
    Drag(Qt::RightButton, QPoint(100, 100), QPoint(200, 100));
    Mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, QPoint(200, 100));
    const CTarnImageView& v = viewer_->view();
    ASSERT_DOUBLE_EQ(v.zoom, 2.0);
    EXPECT_FLOAT_EQ(v.sw, 256.0f);
    EXPECT_FLOAT_EQ(v.panX, 128.0f);
    EXPECT_FLOAT_EQ(v.panY, 128.0f);
    EXPECT_FLOAT_EQ(v.panLimitX, 256.0f);
    EXPECT_FLOAT_EQ(v.panLimitY, 256.0f);
    EXPECT_DOUBLE_EQ(v.scale, double(float(256.0)) / 652.0);
    EXPECT_EQ(NavigatorHeight(512, 512), 192);
    const NavigatorMarker m = MarkerOnNavigator(v, 700, 512, 512, 192, 192);
    EXPECT_FLOAT_EQ(m.x, 72.0f);
    EXPECT_FLOAT_EQ(m.y, 532.0f);
    EXPECT_FLOAT_EQ(m.width, 96.0f);
    EXPECT_FLOAT_EQ(m.height, 96.0f);
    // The navigator's cyan frame runs along x 24..216, y 484..676.
    for (QPoint p : {QPoint(24, 600), QPoint(216, 600), QPoint(100, 484), QPoint(100, 676)}) {
        const QColor c(Pixel(p.x(), p.y()));
        EXPECT_TRUE(c.red() < 80 && c.green() > 180 && c.blue() > 180) << p.x() << "," << p.y();
    }

    Drag(Qt::LeftButton, QPoint(500, 300), QPoint(2000, -2000));
    EXPECT_FLOAT_EQ(viewer_->view().panX, 0.0f);
    EXPECT_FLOAT_EQ(viewer_->view().panY, 0.0f);
    EXPECT_EQ(viewer_->view().recentre, 0);
    Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(-2000, 2000));
    EXPECT_FLOAT_EQ(viewer_->view().panX, 256.0f);
    EXPECT_FLOAT_EQ(viewer_->view().panY, 256.0f);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(0, 0));
}

TEST_F(Viewer, ControlKeysChangeContrastAndInformation) {
    for (int i = 0; i < 3; ++i) Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_NEAR(viewer_->view().contrast, 1.3, 1e-12);
    for (int i = 0; i < 14; ++i) Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_NEAR(viewer_->view().contrast, -0.1, 1e-12);
    EXPECT_EQ(Pixel(174 + 300, 24), qRgb(0, 0, 0));  // a black picture
    const std::uint64_t before = GreyBitmapsMade();
    Key(Qt::Key_I, Qt::NoModifier);
    EXPECT_TRUE(viewer_->informationShown());
    EXPECT_EQ(GreyBitmapsMade(), before);
    Key(Qt::Key_I, Qt::ControlModifier);
    EXPECT_FALSE(viewer_->informationShown());
}

TEST_F(Viewer, DoubleClickStartsACineThatWraps) {
    Wheel(-120);
    Wheel(-120);
    ASSERT_EQ(viewer_->image(), 2);
    Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, QPoint(500, 300));
    EXPECT_TRUE(viewer_->cinePlaying());
    EXPECT_EQ(viewer_->cineInterval(), 66);
    ASSERT_EVENTUALLY(viewer_->image() == 0);
    Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, QPoint(500, 300));
    EXPECT_FALSE(viewer_->cinePlaying());
}

TEST_F(Viewer, InformationOverlayValues) {
    const QStringList values = viewer_->InformationValues();
    EXPECT_EQ(values, (QStringList{"1/3", "Doe^Jane", "19700101", "CT", "", "NULL", "512 x 512",
                                   "0.488 x 0.488 x 5.0", "1.00"}));
}

TEST_F(Viewer, EscAndEnterCloseAndFreeTheSlot) {
    Key(Qt::Key_Return, Qt::NoModifier);
    ASSERT_EVENTUALLY(viewer_.isNull());
    const platform::UserMessage message = parent_.Take();
    EXPECT_EQ(message.number, kMsgViewerClosed);
    EXPECT_EQ(message.wParam, 7u);
}

TEST_F(Viewer, MeasurementsStayAtTheirPlaceInTheImageAndWithTheirImage) {
    Key(Qt::Key_D, Qt::NoModifier);
    const QPoint from(300, 200), to(500, 200);
    const ImagePoint a = InImage(from), b = InImage(to);
    LeftDrag(from, to);
    ASSERT_EQ(Measured(20).size(), 1u);
    EXPECT_EQ(Measured(20)[0].points, (std::vector<ImagePoint>{a, b}));
    EXPECT_EQ(viewer_->view().panX, 0.0f);  // the left drag measured, it did not pan
    const MeasureResult length = Measure(viewer_->ShownPixels(), Measured(20)[0]);
    EXPECT_NEAR(length.numbers.at(0), (b.column - a.column) * 0.48828125, 1e-9);
    EXPECT_EQ(MeasureLabel(length).front(), MeasureNumber(length.numbers[0]) + " mm");
    // The line is drawn where it lies.
    EXPECT_TRUE(LineNear(QPoint(400, 200)));

    // Zoom: the measurement keeps its image points and moves on the canvas with them.
    Drag(Qt::RightButton, QPoint(500, 300), QPoint(600, 300));
    Mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, QPoint(600, 300));
    EXPECT_EQ(Measured(20)[0].points, (std::vector<ImagePoint>{a, b}));
    EXPECT_NE(OnCanvas(a), from);
    const QPoint middle = (OnCanvas(a) + OnCanvas(b)) / 2;
    EXPECT_TRUE(LineNear(middle));

    // Another image has none; back on this one it is there again.
    Wheel(-120);
    EXPECT_TRUE(Measured(21).empty());
    EXPECT_FALSE(LineNear(middle));
    Wheel(+120);
    EXPECT_EQ(Measured(20).size(), 1u);

    // With the tool, a drag from on it draws another; with N, a drag moves
    // it, and Delete takes it away.
    LeftDrag(middle, middle + QPoint(60, 0));
    ASSERT_EQ(Measured(20).size(), 2u);
    Key(Qt::Key_Delete, Qt::NoModifier);
    ASSERT_EQ(Measured(20).size(), 1u);
    Key(Qt::Key_N, Qt::NoModifier);
    LeftDrag(middle, middle + QPoint(0, 40));
    ASSERT_EQ(Measured(20).size(), 1u);
    EXPECT_NEAR(Measured(20)[0].points[0].row - a.row, 40 * viewer_->view().scale, 1e-6);
    Key(Qt::Key_Delete, Qt::NoModifier);
    EXPECT_TRUE(Measured(20).empty());

    // N gives the left drag off a measurement back to panning.
    LeftDrag(QPoint(500, 300), QPoint(450, 300));
    EXPECT_TRUE(Measured(20).empty());
    EXPECT_GT(viewer_->view().panX, 0.0f);
}

// The same rectangle on the next image (one HU brighter) says so: its
// label is not the one kept from the image before.
TEST_F(Viewer, ARegionsLabelIsItsOwnImages) {
    const QPoint from(300, 300), to(360, 340);
    const QRect label(to.x() + 4, from.y() - 4, 140, 90);  // right of the region, from its top
    Key(Qt::Key_R, Qt::NoModifier);
    LeftDrag(from, to);
    ASSERT_EQ(Measured(20).size(), 1u);
    const QImage first = viewer_->canvas().copy(label);
    Wheel(-120);
    Key(Qt::Key_R, Qt::NoModifier);
    LeftDrag(from, to);
    ASSERT_EQ(Measured(21).size(), 1u);
    EXPECT_EQ(Measured(21)[0].points, Measured(20)[0].points);
    EXPECT_NE(viewer_->canvas().copy(label), first);
}

TEST_F(Viewer, AnAngleTakesTwoDragsFromOneVertex) {
    Key(Qt::Key_A, Qt::NoModifier);
    LeftDrag(OnCanvas({100, 300}), OnCanvas({200, 300}));
    LeftDrag(OnCanvas({200, 200}), OnCanvas({200, 200}));
    ASSERT_EQ(Measured(20).size(), 1u);
    ASSERT_EQ(Measured(20)[0].points.size(), 3u);
    const MeasureResult angle = Measure(viewer_->ShownPixels(), Measured(20)[0]);
    EXPECT_NEAR(angle.numbers.at(0), 90.0, 0.5);
}

TEST_F(Viewer, TheOverlayShowsTheValueUnderThePointer) {
    Mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, OnCanvas({10, 0}));
    EXPECT_EQ(viewer_->ProbeText(), "X 10  Y 0  4000 HU");
    Mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, OnCanvas({10, 300}));
    EXPECT_EQ(viewer_->ProbeText(), "X 10  Y 300  100 HU");
    Mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPoint(20, 300));  // beside the picture
    EXPECT_EQ(viewer_->ProbeText(), "");
}

TEST_F(Viewer, ACalibrationLineAndTheCsvOfTheImage) {
    // A line across 100 pixels said to be 100 mm: 1 mm a pixel from then on.
    Key(Qt::Key_C, Qt::NoModifier);
    prompts_.QueuePick("100");
    LeftDrag(OnCanvas({100, 100}), OnCanvas({200, 100}));
    ASSERT_EQ(prompts_.Messages().size(), 1u);
    EXPECT_EQ(prompts_.Messages()[0].rfind("True length of the line in mm", 0), 0u);
    EXPECT_TRUE(Measured(20).empty());
    Key(Qt::Key_R, Qt::NoModifier);
    LeftDrag(OnCanvas({0, 100}), OnCanvas({9, 101}));
    ASSERT_EQ(Measured(20).size(), 1u);
    const MeasureResult region = Measure(viewer_->ShownPixels(), Measured(20)[0]);
    EXPECT_EQ(region.basis, "calibrated");
    // About 1 mm² a pixel: the line's ends fell where the pointer could put them.
    EXPECT_EQ(region.numbers.at(5), 20.0);
    EXPECT_NEAR(region.numbers.at(4), 20.0, 0.2);

    testing_support::TempDir dir;
    prompts_.QueuePick(dir.File("m.csv"));
    Key(Qt::Key_M, Qt::NoModifier);
    const std::string csv = testing_support::ReadBytes(dir.File("m.csv"));
    EXPECT_EQ(csv.rfind("image,tool,quantity,value,unit,basis,points\r\n1,rect,\"mean\",", 0), 0u)
        << csv;
    EXPECT_EQ(prompts_.LastSaveOffer().filter, "CSV files (*.csv)");

    // Save as BMP keeps the measurements drawn.
    prompts_.QueuePick(dir.File("shown.bmp"));
    viewer_->SaveShownPicture();
    const QImage saved(QString::fromStdString(dir.File("shown.bmp")));
    ASSERT_FALSE(saved.isNull());
    bool edge = false;  // the rectangle's lower edge, on the dark picture
    for (int dy = -2; dy <= 2; ++dy)
        edge = edge || saved.pixelColor(OnCanvas({5, 101}) + QPoint(0, dy)).green() > 100;
    EXPECT_TRUE(edge);
    // The name chooses PNG or JPEG; without a known extension it stays a BMP.
    EXPECT_EQ(prompts_.LastSaveOffer().filter,
              "BMP pictures (*.bmp);;PNG pictures (*.png);;JPEG pictures (*.jpg *.jpeg)");
    for (const std::string name : {"shown.PNG", "shown.jpeg", "shown"}) {
        prompts_.QueuePick(dir.File(name));
        viewer_->SaveShownPicture();
        const std::string written = dir.File(name == "shown" ? "shown.bmp" : name);
        const QByteArray format = QImageReader(QString::fromStdString(written)).format();
        EXPECT_EQ(format, name == "shown.PNG" ? "png" : name == "shown" ? "bmp" : "jpeg") << name;
        const QImage again(QString::fromStdString(written));
        ASSERT_EQ(again.size(), saved.size()) << name;
        if (name == "shown.PNG") {
            EXPECT_EQ(again.convertToFormat(saved.format()), saved);
        }
    }
    viewer_->SaveShownPicture(PictureFormat::Png);  // the picker is cancelled
    EXPECT_EQ(std::filesystem::path(prompts_.LastSaveOffer().suggested).extension(), ".png");

    // ... and leaves out what answers the pointer: its readout and the overlay's icon.
    Mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, OnCanvas({50, 50}));
    ASSERT_FALSE(viewer_->ProbeText().isEmpty());
    const QImage kept = viewer_->SavedPicture();
    const QRect icon(0, 0, 48, 48);
    EXPECT_NE(viewer_->canvas().copy(icon), kept.copy(icon));
    auto yellow = [](const QImage& picture) {
        int count = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = picture.width() / 2; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                count += c.red() > 200 && c.green() > 200 && c.blue() < 80;
            }
        return count;
    };
    EXPECT_GT(yellow(viewer_->canvas()), yellow(kept) + 50) << "the pointer's readout was saved";
}

// Two measurements whose labels would stand on each other: the second goes below.
TEST(MeasureDrawing, LabelsDoNotCoverEachOther) {
    const QRectF first(100, 100, 80, 20);
    EXPECT_EQ(PlaceLabel(first, {}), first);
    EXPECT_EQ(PlaceLabel(QRectF(300, 100, 80, 20), {first}), QRectF(300, 100, 80, 20));
    const QRectF second = PlaceLabel(QRectF(120, 110, 80, 20), {first});
    EXPECT_FALSE(second.intersects(first));
    EXPECT_EQ(second.left(), 120);
    const QRectF third = PlaceLabel(QRectF(110, 95, 80, 20), {first, second});
    EXPECT_FALSE(third.intersects(first));
    EXPECT_FALSE(third.intersects(second));
}

TEST(ViewerGeometry, ImageAndCanvasPointsMapBothWays) {
    CTarnImageView view;
    view.ox = 174, view.oy = 24, view.dw = view.dh = 652, view.sw = view.sh = 512;
    const ImagePoint corner = ImagePointAt(view, 512, 174, 24);
    EXPECT_DOUBLE_EQ(corner.column, -0.5);  // the first pixel's outer edge
    EXPECT_DOUBLE_EQ(corner.row, -0.5);
    const ImagePoint far = ImagePointAt(view, 512, 174 + 652, 24 + 652);
    // The view keeps its sizes as floats.
    EXPECT_NEAR(far.column, 511.5, 1e-4);
    EXPECT_NEAR(far.row, 511.5, 1e-4);
    // Zoom 2, panned 100 from the left and 50 from the bottom: rows 206 to 461 show.
    view.sw = view.sh = 256, view.panX = 100, view.panY = 50;
    const ImagePoint shown = ImagePointAt(view, 512, 174, 24);
    EXPECT_DOUBLE_EQ(shown.column, 99.5);
    EXPECT_DOUBLE_EQ(shown.row, 205.5);
    double x = 0, y = 0;
    CanvasPointOf(view, 512, {300.25, 400.75}, x, y);
    const ImagePoint back = ImagePointAt(view, 512, x, y);
    EXPECT_NEAR(back.column, 300.25, 1e-4);
    EXPECT_NEAR(back.row, 400.75, 1e-4);
}

TEST(ViewerText, SpacingKeepsItsDecimals) {
    const std::pair<double, const char*> cases[] = {
        {0.977, "0.977"},  {0.48828125, "0.488"}, {5.0, "5.0"},      {1.25, "1.25"},
        {0.3126, "0.313"}, {10.0, "10.0"},        {0.0005, "0.001"},
    };
    for (const auto& [mm, text] : cases) EXPECT_EQ(SpacingText(mm), text) << mm;
}

// Overlay text keeps a dark rim, so it reads over white bone too.
TEST(ViewerText, TextOverWhiteKeepsADarkRim) {
    QImage image(300, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    painter.setPen(QColor(255, 255, 0));
    DrawTextRows(painter, image.rect(), {QString()}, {"512 x 512"}, Qt::AlignLeft);
    painter.end();
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 60;
    EXPECT_GT(dark, 20);
}

// Each new viewer a step further, the designed size where it fits with
// room to cascade, back at the top-left when a window would leave the area.
TEST(ViewerPlacement, CascadesWithinTheFreeArea) {
    struct Case {
        ScreenRect area;
        int index;
        ScreenRect expected;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1040}, 0, {0, 0, 1213, 875}},
        {{0, 0, 1920, 1040}, 3, {120, 120, 1213, 875}},
        {{0, 0, 1920, 1040}, 4, {160, 160, 1213, 875}},  // 165 / 40: 4 steps, then round
        {{0, 0, 1920, 1040}, 5, {0, 0, 1213, 875}},
        {{0, 24, 1366, 744}, 0, {0, 24, 1213, 624}},  // a laptop: shorter, still in sight
        {{0, 24, 1366, 744}, 2, {80, 104, 1213, 624}},
        {{0, 24, 1366, 744}, 4, {0, 24, 1213, 624}},
        {{100, 0, 200, 100}, 1, {140, 40, 100, 50}},  // tiny: half the area at least
    };
    for (const Case& c : cases) {
        const ScreenRect r = CascadedViewer(c.area, 1213, 875, c.index, 40);
        EXPECT_EQ(r.x, c.expected.x) << c.index << " in " << c.area.width;
        EXPECT_EQ(r.y, c.expected.y) << c.index << " in " << c.area.width;
        EXPECT_EQ(r.width, c.expected.width) << c.area.width;
        EXPECT_EQ(r.height, c.expected.height) << c.area.width;
        EXPECT_LE(r.x + r.width, c.area.x + c.area.width);
        EXPECT_LE(r.y + r.height, c.area.y + c.area.height);
    }
}

}  // namespace

namespace {

// The lit rows and the rightmost lit column of a picture drawn on black.
struct Ink {
    int top = -1, bottom = -1, right = -1;
};
Ink InkOf(const QImage& image) {
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 40) continue;
            if (ink.top < 0) ink.top = y;
            ink.bottom = y;
            ink.right = std::max(ink.right, x);
        }
    }
    return ink;
}

}  // namespace

// Labels wider than the designed 100-pixel column, in fonts larger than the
// design's, stay whole on their own row.
TEST(ViewerTextRows, LongLabelsStayWholeOnTheirRow) {
    for (const int points : {12, 18}) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPointSize(points);
        QImage image(900, 300, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::white);
        const QString label = "Information On | Off";
        DrawTextRows(painter, QRect(0, 0, 400, 300), {label}, {": Ctrl + I"},
                     Qt::AlignLeft | Qt::AlignVCenter);
        const QFontMetrics metrics(font);
        const TextRows rows = FitTextRows(metrics, {label});
        painter.end();
        const Ink ink = InkOf(image.copy(0, 0, kViewerMargin + rows.labelWidth, 300));
        EXPECT_GE(ink.top, kViewerMargin) << points;
        EXPECT_LT(ink.bottom, kViewerMargin + rows.rowHeight) << points;  // one line, no wrap
        EXPECT_GE(ink.right, kViewerMargin + metrics.horizontalAdvance(label) - 4) << points;
        EXPECT_GE(TextRowsWidth(metrics, {label}, {": Ctrl + I"}),
                  kViewerMargin + metrics.horizontalAdvance(label + ": Ctrl + I"))
            << points;
    }
}

// The legend and the key handler read one table: every letter or digit key
// is named in its row's text, and no key does two things.
TEST(ViewerKeys, EachKeyIsNamedInItsLegendRowAndBoundOnce) {
    std::set<std::pair<int, bool>> bound;
    for (const ViewerCommandRow& row : ViewerCommands()) {
        const std::string how = std::string(row.how) + ' ';
        for (const ViewerKey& key : row.keys) {
            EXPECT_TRUE(bound.insert({key.key, key.ctrl}).second) << row.label;
            if ((key.key >= Qt::Key_A && key.key <= Qt::Key_Z) ||
                (key.key >= Qt::Key_0 && key.key <= Qt::Key_9)) {
                // The key's own letter, standing alone ("D | A, then").
                const char name = char(key.key);
                bool named = false;
                for (std::size_t at = how.find(name); at != std::string::npos;
                     at = how.find(name, at + 1))
                    named =
                        named || (how[at - 1] == ' ' && (how[at + 1] == ' ' || how[at + 1] == ','));
                EXPECT_TRUE(named) << row.label << ": " << name;
            }
            EXPECT_EQ(ViewerKeyOf(key.key, key.ctrl)->action, key.action) << row.label;
        }
    }
    EXPECT_FALSE(ViewerKeyOf(Qt::Key_D, true));  // Ctrl+D is no tool
    EXPECT_FALSE(ViewerKeyOf(Qt::Key_S, false));
}
