// The DICOM window display of the viewer: its mode, window, presets and
// window drag, and the remembered setting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>
#include <cmath>

#include "corvane/app/display_setting.h"
#include "corvane/app/image_box_dlg.h"
#include "platform/core/message_queue.h"
#include "tests/support/viewer_input.h"
#include "tests/support/wait.h"

using namespace corvane;

namespace {

constexpr int kSize = 64;

// A CT series of three slices stored with a shift of 1024: the left half
// at 0 HU, the right half at 40 HU, the first four rows at 1000 HU; the files say
// window 40/80.
class WindowedViewer : public ::testing::Test {
  protected:
    void SetUp() override {
        auto record = std::make_shared<CTarnImageInfo>();
        CTarnImageInfo& s = *record;
        s.rows = s.columns = kSize;
        s.sampleShift = 1024;
        std::vector<std::uint32_t> pixels(kSize * kSize);
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < kSize * kSize; ++i)
                pixels[i] = (i % kSize < kSize / 2) ? 1024 : 1064;
            std::fill(pixels.begin(), pixels.begin() + 4 * kSize, 2024u);
            ImageExtras extras;
            extras.display.window = VoiWindow{40, 80, VoiFunction::Linear};
            dcmreader::PixelBlock block(pixels.size());
            std::copy(pixels.begin(), pixels.end(), block.get());
            s.AddImage(k, "f" + std::to_string(k), std::move(block), std::move(extras));
        }
        display_.SetMode(DisplayMode::DicomWindow);
        viewer_ = new CTarnImageBoxDlg(SharedSeries::Alone(record), 0, 3, parent_.handle(), nullptr,
                                       &display_);
        viewer_->setFixedSize(1000, 700);
        viewer_->show();
        viewer_->RedrawViewer(1);
    }
    void TearDown() override {
        if (viewer_) viewer_->close();
        ASSERT_EVENTUALLY(viewer_.isNull());
    }

    void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        testing_support::SendMouse(viewer_, type, button, held, at, modifiers);
    }
    void Key(int key) { testing_support::SendKey(viewer_, key); }
    // Grey of the picture at a point of the image (column, row).
    int GreyAt(int column, int row) const {
        const CTarnImageView& v = viewer_->view();
        const int x = int(v.ox + (column + 0.5) / v.scale), y = int(v.oy + (row + 0.5) / v.scale);
        return qGray(viewer_->canvas().pixel(x, y));
    }

    platform::MessageQueue parent_;
    DisplaySetting display_;
    QPointer<CTarnImageBoxDlg> viewer_;
};

TEST_F(WindowedViewer, ShowsTheFilesWindowInModalityUnitsAndNamesIt) {
    ASSERT_TRUE(viewer_->window());
    EXPECT_EQ(*viewer_->window(), (VoiWindow{40, 80, VoiFunction::Linear}));
    // 0 HU is the window's bottom, 40 HU its middle, 1000 HU above its top.
    EXPECT_EQ(GreyAt(10, 32), 0);
    EXPECT_NEAR(GreyAt(50, 32), 129, 1);
    EXPECT_EQ(GreyAt(10, 1), 255);
    EXPECT_EQ(viewer_->DisplayModeText(), "DICOM window  W 80  C 40");
}

TEST_F(WindowedViewer, EverySliceKeepsTheSameWindow) {
    const int middle = GreyAt(50, 32);
    for (int slice = 1; slice < 3; ++slice) {
        testing_support::SendWheel(viewer_, -120);
        ASSERT_EQ(viewer_->image(), slice);
        EXPECT_EQ(GreyAt(50, 32), middle);
        EXPECT_EQ(*viewer_->window(), (VoiWindow{40, 80, VoiFunction::Linear}));
    }
}

TEST_F(WindowedViewer, KeysSwitchTheModeAndApplyThePresets) {
    Key(Qt::Key_W);
    EXPECT_EQ(display_.mode(), DisplayMode::Scaled);
    EXPECT_EQ(viewer_->DisplayModeText(), "Scaled");
    // Scaled: 40 HU is 1064 of 2024.
    EXPECT_NEAR(GreyAt(50, 32), 134, 1);
    // A preset brings the DICOM window back with its values.
    Key(Qt::Key_3);
    EXPECT_EQ(display_.mode(), DisplayMode::DicomWindow);
    EXPECT_EQ(*viewer_->window(), (VoiWindow{-600, 1500, VoiFunction::Linear}));
    const struct {
        int key;
        double centre, width;
    } presets[] = {
        {Qt::Key_1, 40, 80}, {Qt::Key_2, 75, 215}, {Qt::Key_4, 400, 1800}, {Qt::Key_5, 40, 400}};
    for (const auto& p : presets) {
        Key(p.key);
        EXPECT_EQ(viewer_->window()->centre, p.centre);
        EXPECT_EQ(viewer_->window()->width, p.width);
    }
    Key(Qt::Key_0);
    EXPECT_EQ(*viewer_->window(), (VoiWindow{40, 80, VoiFunction::Linear}));
}

TEST_F(WindowedViewer, DraggingChangesWidthAcrossAndCentreDown) {
    for (const bool shiftLeft : {false, true}) {
        SCOPED_TRACE(shiftLeft ? "Shift + left button" : "middle button");
        Key(Qt::Key_0);
        const Qt::MouseButton button = shiftLeft ? Qt::LeftButton : Qt::MiddleButton;
        const Qt::KeyboardModifiers modifiers = shiftLeft ? Qt::ShiftModifier : Qt::NoModifier;
        Mouse(QEvent::MouseButtonPress, button, button, QPoint(500, 300), modifiers);
        Mouse(QEvent::MouseMove, Qt::NoButton, button, QPoint(700, 300), modifiers);
        EXPECT_NEAR(viewer_->window()->width, 80 * std::exp(1.0), 1e-9);
        EXPECT_EQ(viewer_->window()->centre, 40);
        Mouse(QEvent::MouseMove, Qt::NoButton, button, QPoint(500, 556), modifiers);
        EXPECT_EQ(viewer_->window()->width, 80);
        EXPECT_EQ(viewer_->window()->centre, 120);
        // 40 HU is now at the bottom of the window: black.
        EXPECT_EQ(GreyAt(50, 32), 0);
        Mouse(QEvent::MouseButtonRelease, button, Qt::NoButton, QPoint(500, 556), modifiers);
        // Panning is untouched: the picture did not move.
        EXPECT_EQ(viewer_->view().panX, 0.0f);
    }
}

// Windowing is the DICOM window's: a window drag in the scaled display
// switches to it and windows, instead of silently doing nothing.
TEST_F(WindowedViewer, AWindowDragInTheScaledModeSwitchesToTheWindow) {
    display_.SetMode(DisplayMode::Scaled);
    Mouse(QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, QPoint(500, 300));
    EXPECT_EQ(display_.mode(), DisplayMode::DicomWindow);
    Mouse(QEvent::MouseMove, Qt::NoButton, Qt::MiddleButton, QPoint(700, 400));
    Mouse(QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::NoButton, QPoint(700, 400));
    EXPECT_FALSE(*viewer_->window() == (VoiWindow{40, 80, VoiFunction::Linear}));
}

TEST(DisplaySettingMemory, TheChosenModeIsReadBackByTheNextRun) {
    {
        const std::unique_ptr<DisplaySetting> first = DisplaySetting::Remembered();
        EXPECT_EQ(first->mode(), DisplayMode::Scaled);
        first->SetMode(DisplayMode::DicomWindow);
    }
    EXPECT_EQ(DisplaySetting::Remembered()->mode(), DisplayMode::DicomWindow);
    DisplaySetting::Remembered()->SetMode(DisplayMode::Scaled);
    EXPECT_EQ(DisplaySetting::Remembered()->mode(), DisplayMode::Scaled);
    // One made without the settings changes nothing there.
    DisplaySetting passing;
    passing.SetMode(DisplayMode::DicomWindow);
    EXPECT_EQ(DisplaySetting::Remembered()->mode(), DisplayMode::Scaled);
}

}  // namespace
