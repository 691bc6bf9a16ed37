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

#include "imaging/grey_bitmap.h"
#include "imaging/grey_image.h"
#include "imaging/preview_geometry.h"

using Clock = std::chrono::steady_clock;

namespace {

template <typename Work>
double MedianSeconds(int rounds, Work work) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    constexpr int kSize = 512;
    std::vector<std::uint32_t> samples(kSize * kSize);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint32_t((i * 7) % 4096);
    std::vector<std::uint32_t> copy(samples.size());
    const double pixels = double(samples.size());

    const double copySeconds =
        MedianSeconds(200, [&] { std::memcpy(copy.data(), samples.data(), samples.size() * 4); });
    const double convertSeconds =
        MedianSeconds(200, [&] { corvane::MakeGreyBitmap(samples.data(), kSize, kSize); });

    QImage canvas(530, 314, QImage::Format_RGB32);
    const corvane::PreviewPlacement place = corvane::PlacePreview(540, 324, kSize, kSize);
    const double previewSeconds = MedianSeconds(100, [&] {
        canvas.fill(QColor::fromRgba(0xFFC0C0FF));
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(place.xOffset, place.yOffset, place.drawWidth, place.drawHeight),
                          corvane::ToQImage(corvane::MakeGreyBitmap(samples.data(), kSize, kSize)));
        painter.end();
        const QPixmap screen = QPixmap::fromImage(canvas);
        (void)screen;
    });

    std::printf("convert_mpx_s %.1f\n", pixels / convertSeconds / 1e6);
    std::printf("copy_mpx_s %.1f\n", pixels / copySeconds / 1e6);
    std::printf("convert_vs_copy %.2f\n", convertSeconds / copySeconds);
    std::printf("preview_ms %.3f\n", previewSeconds * 1e3);
    return 0;
}
