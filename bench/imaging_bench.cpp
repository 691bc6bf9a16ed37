// Times the display conversion of a 512 x 512 image against a plain copy of
// the same buffer, and one preview rendering (conversion, scaled draw onto
// the canvas, the screen copy) as the main window does it.
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_timing.h"
#include "imaging/grey_bitmap.h"
#include "imaging/grey_image.h"
#include "imaging/preview_geometry.h"

namespace {}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    constexpr int kSize = 512;
    std::vector<std::uint32_t> samples(kSize * kSize);
    // A plain ramp of (i * 7) % 4096 with no noise, so values run from 0 to 4095.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint32_t((i * 7) % 4096);
    std::vector<std::uint32_t> copy(samples.size());
    const double pixels = double(samples.size());

    // The copy and the conversion each run 200 rounds; the preview runs 100.
    const double copySeconds = bench::MedianSeconds(
        200, [&](int) { std::memcpy(copy.data(), samples.data(), samples.size() * 4); });
    const double convertSeconds = bench::MedianSeconds(
        200, [&](int) { corvane::MakeGreyBitmap(samples.data(), kSize, kSize); });

    QImage canvas(530, 314, QImage::Format_RGB32);
    // Placement of the 512 x 512 image in the preview area, giving the offset and drawn size that
    // drawImage uses below.
    const corvane::PreviewPlacement place = corvane::PlacePreview(540, 324, kSize, kSize);
    // Each round repeats the whole path: the fill, a fresh conversion, a smooth scaled draw and
    // the conversion of the canvas to a pixmap, which is then dropped.
    const double previewSeconds = bench::MedianSeconds(100, [&](int) {
        canvas.fill(QColor::fromRgba(0xFFC0C0FF));
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(place.xOffset, place.yOffset, place.drawWidth, place.drawHeight),
                          corvane::ToQImage(corvane::MakeGreyBitmap(samples.data(), kSize, kSize)));
        // Painting ends before the canvas is read into the pixmap.
        painter.end();
        const QPixmap screen = QPixmap::fromImage(canvas);
        (void)screen;
    });

    // Megapixels per second: 262144 pixels in 1 ms gives 262.1. A convert_vs_copy above 1 means
    // the conversion takes longer than the copy.
    std::printf("convert_mpx_s %.1f\n", pixels / convertSeconds / 1e6);
    std::printf("copy_mpx_s %.1f\n", pixels / copySeconds / 1e6);
    std::printf("convert_vs_copy %.2f\n", convertSeconds / copySeconds);
    std::printf("preview_ms %.3f\n", previewSeconds * 1e3);
    return 0;
}
