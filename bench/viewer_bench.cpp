// Times one viewer redraw (a new canvas) of a 512 x 512 image in a 1000 x 700
// client at zoom 1, and one during a pan at zoom 2, with the share of each
// spent in the display conversion.
#include <QApplication>
#include <QMouseEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/image_box_dlg.h"
#include "bench_timing.h"
#include "core/message_queue.h"
#include "imaging/grey_bitmap.h"

namespace {}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The catalogue holds one 512 x 512 series, and count is set only after its image is added.
    // Pixel values are (i * 7) % 4096, so they stay below 4096; for example, i = 600 gives 4200 %
    // 4096 = 104.
    corvane::CTarnCatalog catalogue;
    catalogue.series.Allocate();
    corvane::CTarnImageInfo& s = (*catalogue.series.items)[0];
    s.rows = s.columns = 512;
    std::vector<std::uint32_t> pixels(512 * 512);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint32_t((i * 7) % 4096);
    s.AddImage(1, "bench", pixels.data());
    catalogue.series.count = 1;
    platform::MessageQueue parent;
    auto* viewer = new corvane::CTarnImageBoxDlg(&catalogue, 0, 0, 0, parent.handle(), nullptr);
    viewer->setFixedSize(1000, 700);
    viewer->show();

    // The conversion is timed on its own over the same pixels: the median of 100 runs, in
    // milliseconds.
    const double convertMs = 1e3 * bench::MedianSeconds(100, [&](int) {
                                 corvane::MakeGreyBitmap(pixels.data(), 512, 512);
                             });
    const double redrawMs = 1e3 * bench::MedianSeconds(100, [&](int) { viewer->RedrawViewer(1); });

    auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at) {
        QMouseEvent event(type, at, viewer->mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(viewer, &event);
    };
    // A 100-pixel right-button drag comes first. The left button is then pressed and left held, so
    // every timed move is a drag.
    send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, QPoint(400, 300));
    send(QEvent::MouseMove, Qt::NoButton, Qt::RightButton, QPoint(500, 300));
    send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, QPoint(500, 300));
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(500, 300));
    // Run r moves to (500 + r % 40, 300 + r % 30); for example, r = 45 gives (505, 315). The x
    // value changes on every run, so each move reaches a new point.
    const double panMs = 1e3 * bench::MedianSeconds(100, [&](int r) {
                             send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton,
                                  QPoint(500 + r % 40, 300 + r % 30));
                         });

    std::printf("viewer_redraw_ms %.3f\n", redrawMs);
    std::printf("viewer_pan_ms %.3f\n", panMs);
    std::printf("conversion_ms %.3f\n", convertMs);
    // Each share is a ratio of two medians taken separately. For example, 2 ms of conversion over
    // an 8 ms redraw prints 0.25.
    std::printf("conversion_share_redraw %.2f\n", convertMs / redrawMs);
    std::printf("conversion_share_pan %.2f\n", convertMs / panMs);
    viewer->close();
    return 0;
}
