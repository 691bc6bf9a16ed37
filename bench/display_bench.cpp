// Times what every draw pays: the display conversion of a 512 x 512 image
// against a plain copy and the naive divide loop; a preview step in the main
// window; viewer redraws at zoom 1, during a pan at zoom 2 and during a
// window drag in the DICOM window mode.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "corvane/app/control_ids.h"
#include "corvane/app/display_setting.h"
#include "corvane/app/image_box_dlg.h"
#include "corvane/app/tarnbrook_dlg.h"
#include "corvane/imaging/grey_bitmap.h"
#include "corvane/measure/region_stats.h"
#include "platform/core/message_queue.h"
#include "platform/core/scripted_prompts.h"

namespace {

// Side of the square test image: 512 * 512 = 262144 samples.
constexpr int kSize = 512;

// Deterministic test image: a ramp of (i * 7) % 4000 plus the top three bits of a 32-bit linear
// congruential step, which adds noise of 0 to 7, so every sample stays below 4007.
std::vector<std::uint32_t> TestImage() {
    std::vector<std::uint32_t> samples(kSize * kSize);
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        samples[i] = std::uint32_t((i * 7) % 4000) + (noise >> 29);
    }
    return samples;
}

// The conversion as first written: one divide and multiply per pixel.
void NaiveConvert(const std::uint32_t* samples, std::uint8_t* out, std::size_t count) {
    std::uint32_t maximum = 0;
    // The first pass finds the maximum and the second divides by it, after the maximum has passed
    // through float. With a maximum of 4006, a sample of 2000 gives 255 * 0.4993 = 127.3,
    // truncated to 127.
    for (std::size_t i = 0; i < count; ++i) maximum = std::max(maximum, samples[i]);
    const double m = double(float(maximum));
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = std::uint8_t(std::int32_t(255.0 * (double(samples[i]) / m)));
    }
}

// Each of the three loops runs 400 rounds on the same input, and the conversion result is
// discarded. A ratio above 1 means the conversion takes longer than the plain 1 MiB copy or than
// the naive loop.
void Conversion(const std::vector<std::uint32_t>& samples) {
    std::vector<std::uint32_t> copy(samples.size());
    std::vector<std::uint8_t> grey(samples.size());
    const double pixels = double(samples.size());
    const double copyS = bench::MedianSeconds(
        400, [&](int) { std::memcpy(copy.data(), samples.data(), samples.size() * 4); });
    const double naiveS = bench::MedianSeconds(
        400, [&](int) { NaiveConvert(samples.data(), grey.data(), samples.size()); });
    const double convertS = bench::MedianSeconds(
        400, [&](int) { corvane::MakeGreyBitmap(samples.data(), kSize, kSize); });
    // Gigapixels per second: 262144 pixels in 0.1 ms gives 2.621.
    std::printf("convert_gpx_s %.3f\n", pixels / convertS / 1e9);
    std::printf("convert_detail copy_gpx_s %.3f naive_gpx_s %.3f vs_copy %.2f vs_naive %.2f\n",
                pixels / copyS / 1e9, pixels / naiveS / 1e9, convertS / copyS, convertS / naiveS);
}

void Preview(const std::vector<std::string>& files) {
    platform::ScriptedPrompts prompts;
    corvane::CTarnbrookDlg window(&prompts, false);
    window.show();
    window.OnDropFiles(files);
    // Waits up to 50 ms per pass for events instead of spinning until the loading thread ends.
    while (window.threadRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();
    // The buttons are found by object name, which is their numeric control id.
    auto* next = window.findChild<QAbstractButton*>(QString::number(corvane::id::kNext));
    auto* previous = window.findChild<QAbstractButton*>(QString::number(corvane::id::kPrevious));
    // With no series loaded, nothing is timed and no preview_ms line is printed.
    if (!next || !previous || window.catalogue()->Read()->series.Count() == 0) {
        std::fprintf(stderr, "preview: nothing loaded\n");
        return;
    }
    // Even rounds click next and odd rounds click previous, so the direction of the step
    // alternates.
    const double stepMs =
        1e3 * bench::MedianSeconds(200, [&](int r) { (r % 2 ? previous : next)->click(); });
    std::printf("preview_ms %.3f\n", stepMs);
}

// A 1000 x 700 viewer on the series, shown and freeing itself when closed.
corvane::CTarnImageBoxDlg* ShownViewer(std::shared_ptr<corvane::CTarnImageInfo> series,
                                       const platform::MessageQueue& parent,
                                       corvane::DisplaySetting* display = nullptr) {
    // Allocated on the heap with delete-on-close, so callers end with close() and never delete it;
    // the fixed size keeps every timed redraw over the same area.
    auto* viewer = new corvane::CTarnImageBoxDlg(corvane::SharedSeries::Alone(std::move(series)), 0,
                                                 0, parent.handle(), nullptr, display);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->setFixedSize(1000, 700);
    viewer->show();
    return viewer;
}

void Viewer(const std::vector<std::uint32_t>& pixels) {
    auto s = std::make_shared<corvane::CTarnImageInfo>();
    s->rows = s->columns = kSize;
    s->AddImage(1, "bench", pixels.data());
    platform::MessageQueue parent;
    auto* viewer = ShownViewer(s, parent);
    // Redraw at zoom 1 with no input pending, timed before any zoom or pan.
    const double redrawMs = 1e3 * bench::MedianSeconds(200, [&](int) { viewer->RedrawViewer(1); });

    auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at) {
        QMouseEvent event(type, at, viewer->mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(viewer, &event);
    };
    // Right-drag 100 pixels to the right zooms to 2, then a left drag pans.
    send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, QPoint(400, 300));
    send(QEvent::MouseMove, Qt::NoButton, Qt::RightButton, QPoint(500, 300));
    send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, QPoint(500, 300));
    // The left button stays held from here until the close, so every timed move below is a pan
    // step.
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(500, 300));
    const double panMs = 1e3 * bench::MedianSeconds(200, [&](int r) {
                             // Offsets cycle through 0 to 39 and 0 to 29, so consecutive moves
                             // land on different points and the pan stays inside a small box.
                             send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton,
                                  QPoint(500 + r % 40, 300 + r % 30));
                         });
    std::printf("viewer_redraw_ms %.3f\n", redrawMs);
    std::printf("viewer_pan_ms %.3f\n", panMs);
    viewer->close();
}

// A window drag in the DICOM window mode: every move is a new window, so a
// new grey table and a redraw.
void WindowDrag(const std::vector<std::uint32_t>& pixels) {
    auto s = std::make_shared<corvane::CTarnImageInfo>();
    s->rows = s->columns = kSize;
    corvane::ImageExtras extras;
    extras.display.modality = corvane::ModalityTransform{1.0, -1024.0, nullptr};
    extras.display.window = corvane::VoiWindow{40, 400, corvane::VoiFunction::Linear};
    // The extras overload takes a PixelBlock by move, so the samples are first copied into one.
    dcmreader::PixelBlock block(pixels.size());
    std::copy(pixels.begin(), pixels.end(), block.get());
    s->AddImage(1, "bench", std::move(block), std::move(extras));
    platform::MessageQueue parent;
    corvane::DisplaySetting display;
    display.SetMode(corvane::DisplayMode::DicomWindow);
    auto* viewer = ShownViewer(s, parent, &display);
    // A first redraw before timing keeps the setup of the first draw out of the median.
    viewer->RedrawViewer(1);
    auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at) {
        QMouseEvent event(type, at, viewer->mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(viewer, &event);
    };
    // The middle press starts the window drag, and the release after timing ends it.
    send(QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, QPoint(500, 300));
    const double windowMs = 1e3 * bench::MedianSeconds(200, [&](int r) {
                                // The periods 50 and 37 differ, so each round moves to a new point
                                // and so to a new window.
                                send(QEvent::MouseMove, Qt::NoButton, Qt::MiddleButton,
                                     QPoint(500 + r % 50, 300 + r % 37));
                            });
    send(QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::NoButton, QPoint(500, 300));
    std::printf("viewer_window_ms %.3f\n", windowMs);
    viewer->close();
}

// A redraw with 50 measurements on the image (25 lines and 25 ellipses with
// their statistics, drawn by real input), against one without; and the
// statistics of a 200 x 200 region alone.
void Measuring(const std::vector<std::uint32_t>& pixels) {
    auto s = std::make_shared<corvane::CTarnImageInfo>();
    s->rows = s->columns = kSize;
    // Calibrated at 0.5 mm per pixel in both directions.
    s->calibration = {corvane::CalibrationBasis::PixelSpacing, 0.5, 0.5, {}};
    s->AddImage(1, "bench", pixels.data());
    platform::MessageQueue parent;
    auto* viewer = ShownViewer(s, parent);
    // Untimed first redraw, as in the window drag.
    viewer->RedrawViewer(1);
    const double plainMs = 1e3 * bench::MedianSeconds(200, [&](int) { viewer->RedrawViewer(1); });
    auto send = [&](QEvent::Type type, Qt::MouseButtons held, QPoint at) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, viewer->mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(viewer, &event);
    };
    auto key = [&](int k) {
        QKeyEvent event(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(viewer, &event);
    };
    // Even i presses D and odd i presses E before each drag, giving 25 of each. Starting points
    // fall on a grid of 10 columns 55 pixels apart and 5 rows 120 apart, and each drag is 40 by
    // 30; i = 23 presses E and drags from (365, 300) to (405, 330).
    for (int i = 0; i < 50; ++i) {
        key(i % 2 ? Qt::Key_E : Qt::Key_D);
        const QPoint from(200 + (i % 10) * 55, 60 + (i / 10) * 120);
        send(QEvent::MouseButtonPress, Qt::LeftButton, from);
        send(QEvent::MouseMove, Qt::LeftButton, from + QPoint(40, 30));
        send(QEvent::MouseButtonRelease, Qt::NoButton, from + QPoint(40, 30));
    }
    const double measuredMs =
        1e3 * bench::MedianSeconds(200, [&](int) { viewer->RedrawViewer(1); });
    const corvane::ModalityImage image = corvane::ModalityImageOf(*s, 0);
    const corvane::Measurement region{corvane::MeasureKind::Rectangle, {{100, 100}, {299, 299}}};
    // The means are summed into sink and printed divided by 400, so the statistics calls have a
    // visible result.
    double sink = 0;
    const double statsMs = 1e3 * bench::MedianSeconds(400, [&](int) {
                               sink += corvane::StatsOf(image, region).channels[0].mean;
                           });
    std::printf("viewer_measured_redraw_ms %.3f\n", measuredMs);
    std::printf("measured_vs_plain_redraw %.2f\n", measuredMs / plainMs);
    std::printf("region_stats_ms %.3f\n", statsMs);
    // Prints the count of measurements().On(1) left by the input, beside the plain redraw time.
    std::printf("measuring_detail measurements %zu plain_redraw_ms %.3f mean %.1f\n",
                viewer->measurements().On(1).size(), plainMs, sink / 400);
    viewer->close();
}

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform is set before the application object exists, so the benchmarks need
    // no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const std::vector<std::uint32_t> samples = TestImage();
    Conversion(samples);
    // Preview runs only when file paths are given as arguments.
    if (argc > 1) Preview(std::vector<std::string>(argv + 1, argv + argc));
    Viewer(samples);
    WindowDrag(samples);
    Measuring(samples);
    return 0;
}
