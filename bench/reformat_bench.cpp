// Times reformatting a CT-like volume of 512 x 512 x 500 slices (0.7 mm
// pixels, 1.25 mm apart): building the volume from the series, one coronal
// and one sagittal plane, and a 20 mm MIP slab, against the naive loop that
// takes the nearest voxel of each plane pixel straight from the series'
// images; and a crosshair drag in the reformat window, each step redrawing
// its three panes, with and without the slab.
#include <QApplication>
#include <QDoubleSpinBox>
#include <QMouseEvent>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/bench_timing.h"
#include "corvane/app/reformat_dlg.h"
#include "corvane/catalogue/catalogue.h"
#include "corvane/reformat/planes.h"

namespace {

constexpr int kSize = 512, kSlices = 500;

std::shared_ptr<corvane::CTarnImageInfo> Series() {
    auto s = std::make_shared<corvane::CTarnImageInfo>();
    s->rows = s->columns = kSize;
    s->calibration = {corvane::CalibrationBasis::PixelSpacing, 0.7, 0.7, {}};
    std::vector<std::uint32_t> pixels(std::size_t(kSize) * kSize);
    for (int k = 0; k < kSlices; ++k) {
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = std::uint32_t((i * 7 + k * 13) % 2000);
        corvane::ImageExtras extras;
        extras.display.modality = corvane::ModalityTransform{1.0, -1024.0, nullptr};
        extras.place.position = {-179.2, -179.2, k * 1.25};
        extras.place.orientation = {1, 0, 0, 0, 1, 0};
        dcmreader::PixelBlock block(pixels.size());
        std::copy(pixels.begin(), pixels.end(), block.get());
        s->AddImage(k, "bench", std::move(block), std::move(extras));
    }
    return s;
}

// The coronal plane at row r by the nearest voxel of each slice, straight
// from the images: what a first try at reformatting does.
double NaiveCoronal(const corvane::CTarnImageInfo& s, int r, std::vector<float>& out) {
    out.resize(std::size_t(kSize) * kSlices);
    double sum = 0;
    for (int k = 0; k < kSlices; ++k) {
        const std::uint32_t* image = s.Pixels(kSlices - 1 - k);
        const corvane::ModalityTransform& m = s.Display(kSlices - 1 - k).modality;
        for (int c = 0; c < kSize; ++c) {
            const float v = float(m.Apply(image[std::size_t(r) * kSize + std::size_t(c)]));
            out[std::size_t(k) * kSize + std::size_t(c)] = v;
            sum += v;
        }
    }
    return sum;
}

// Milliseconds a step of a crosshair drag across the axial pane takes, the
// three panes drawn again after each (the median of the steps).
double CrosshairDragMs(corvane::CReformatDlg& dialog) {
    corvane::ReformatPane* axial = dialog.pane(corvane::PlaneKind::Axial);
    const QPointF from(axial->width() * 0.3, axial->height() * 0.3);
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, axial->mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(axial, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    const double seconds = bench::MedianSeconds(30, [&](int step) {
        send(QEvent::MouseMove, from + QPointF(step * 4, step * 3), Qt::LeftButton);
        for (corvane::PlaneKind kind :
             {corvane::PlaneKind::Axial, corvane::PlaneKind::Coronal, corvane::PlaneKind::Sagittal})
            dialog.pane(kind)->Shown();
    });
    send(QEvent::MouseButtonRelease, from, Qt::NoButton);
    return 1e3 * seconds;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const auto series = Series();
    std::shared_ptr<const corvane::Volume> volume;
    const double buildS = bench::MedianSeconds(3, [&](int) {
        const corvane::VolumeOutcome built = corvane::BuildVolume(*series);
        volume = built.volume;
    });
    if (!volume) return 1;
    const corvane::PlaneGrid coronal = corvane::GridOf(*volume, corvane::PlaneKind::Coronal);
    const corvane::PlaneGrid sagittal = corvane::GridOf(*volume, corvane::PlaneKind::Sagittal);
    double sink = 0;
    const double coronalMs = 1e3 * bench::MedianSeconds(15, [&](int r) {
                                 sink += corvane::Reformat(*volume, coronal, 100 + r).values[1000];
                             });
    const double sagittalMs = 1e3 * bench::MedianSeconds(15, [&](int r) {
                                  sink +=
                                      corvane::Reformat(*volume, sagittal, 100 + r).values[1000];
                              });
    const double mipMs = 1e3 * bench::MedianSeconds(5, [&](int r) {
                             sink +=
                                 corvane::Reformat(*volume, coronal, 200 + r, 20.0).values[1000];
                         });
    // A window of a usual size on a laptop screen.
    corvane::CReformatDlg dialog(volume, "bench", nullptr, nullptr);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.resize(1400, 1000);
    dialog.show();
    QApplication::processEvents();
    const double dragMs = CrosshairDragMs(dialog);
    // Drawing alone: a pane whose plane is made already.
    const double paneDrawMs = 1e3 * bench::MedianSeconds(15, [&](int) {
                                  dialog.pane(corvane::PlaneKind::Coronal)->Shown();
                              });
    dialog.findChild<QDoubleSpinBox*>("slab")->setValue(20.0);
    const double mipDragMs = CrosshairDragMs(dialog);
    const double sagittalMipMs =
        1e3 * bench::MedianSeconds(5, [&](int r) {
            sink += corvane::Reformat(*volume, sagittal, 200 + r, 20.0).values[1000];
        });
    std::vector<float> naive;
    const double naiveMs = 1e3 * bench::MedianSeconds(15, [&](int r) {
                               sink += NaiveCoronal(*series, 100 + r, naive);
                           });
    std::printf("volume_build_s %.3f\n", buildS);
    std::printf("coronal_plane_ms %.2f\n", coronalMs);
    std::printf("coronal_vs_naive %.2f\n", coronalMs / naiveMs);
    std::printf("sagittal_plane_ms %.2f\n", sagittalMs);
    std::printf("mip_20mm_ms %.1f\n", mipMs);
    std::printf("crosshair_drag_ms %.1f\n", dragMs);
    std::printf("crosshair_drag_mip_ms %.1f\n", mipDragMs);
    std::printf(
        "reformat_detail volume %dx%dx%d %s sagittal_mip_20mm_ms %.1f naive_nearest_coronal_ms "
        "%.2f "
        "pane_draw_ms %.2f "
        "panes %dx%d "
        "grid %dx%d (%.2f mm) sink %.0f\n",
        volume->columns, volume->rows, volume->slices, volume->small.empty() ? "float" : "int16",
        sagittalMipMs, naiveMs, paneDrawMs, dialog.pane(corvane::PlaneKind::Coronal)->width(),
        dialog.pane(corvane::PlaneKind::Coronal)->height(), coronal.width, coronal.height,
        coronal.spacing, sink > 0 ? 1.0 : 0.0);
    return 0;
}
