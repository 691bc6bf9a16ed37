// Times a step in one of four linked viewers (three axial series of 400
// slices and a coronal one, 256 x 256, one frame of reference), which moves
// the two other axials and redraws the reference lines on all four, against
// the same step with the viewers unlinked, and the pairing of --match alone.
#include <QApplication>
#include <QKeyEvent>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "corvane/app/display_setting.h"
#include "corvane/app/image_box_dlg.h"
#include "corvane/app/viewer_manager.h"
#include "corvane/compare/slice_match.h"
#include "platform/core/message_queue.h"
#include "platform/core/scripted_prompts.h"

namespace {

constexpr int kSize = 256;

// A series of count slices of 1 mm pixels from z0 in steps of dz (axial),
// or from y0 in steps of dz (coronal).
std::shared_ptr<corvane::CTarnImageInfo> Series(int count, double start, double step,
                                                bool coronal) {
    auto s = std::make_shared<corvane::CTarnImageInfo>();
    s->rows = s->columns = kSize;
    s->frameOfReferenceUid = "1.2.3";
    s->protocolName = coronal ? "Coronal" : "Axial";
    for (int k = 0; k < count; ++k) {
        dcmreader::PixelBlock block(std::size_t(kSize) * kSize);
        for (std::size_t i = 0; i < std::size_t(kSize) * kSize; ++i)
            block.get()[i] = std::uint32_t((i * 7 + std::size_t(k) * 13) % 4000);
        corvane::ImageExtras extras;
        const double at = start + k * step;
        extras.place.position =
            coronal ? std::vector<double>{-128, at, 200} : std::vector<double>{-128, -128, at};
        extras.place.orientation = coronal ? std::vector<double>{1, 0, 0, 0, 0, -1}
                                           : std::vector<double>{1, 0, 0, 0, 1, 0};
        s->AddImage(k + 1, "bench", std::move(block), std::move(extras));
    }
    return s;
}

void Step(corvane::CTarnImageBoxDlg* viewer, int round) {
    QKeyEvent event(QEvent::KeyPress, round % 2 ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(viewer, &event);
    QCoreApplication::processEvents();  // the windows paint what changed
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const std::vector<std::shared_ptr<corvane::CTarnImageInfo>> series{
        Series(400, 0, 0.5, false), Series(400, 0.25, 0.5, false), Series(200, 0, 1.0, false),
        Series(64, -100, 3.0, true)};
    platform::MessageQueue parent;
    platform::ScriptedPrompts prompts;
    corvane::DisplaySetting display;
    QWidget owner;
    corvane::ViewerManager manager(&owner, parent.handle(), display, prompts);
    std::vector<corvane::CTarnImageBoxDlg*> viewers;
    for (const auto& s : series) {
        viewers.push_back(manager.Open(corvane::SharedSeries::Alone(s), 150));
        viewers.back()->resize(640, 480);
    }
    QCoreApplication::processEvents();
    const double unlinkedMs = 1e3 * bench::MedianSeconds(200, [&](int r) { Step(viewers[0], r); });
    manager.LinkTogether(viewers);
    const double linkedMs = 1e3 * bench::MedianSeconds(200, [&](int r) { Step(viewers[0], r); });
    const double matchMs = 1e3 * bench::MedianSeconds(200, [&](int r) {
                               const corvane::SliceMatcher matcher(*series[0], *series[1]);
                               if (matcher.Match(r % 400).image < -1) std::puts("");
                           });
    std::printf("linked_step_ms %.3f\n", linkedMs);
    std::printf("linked_vs_unlinked_step %.2f\n", linkedMs / unlinkedMs);
    std::printf(
        "compare_detail unlinked_step_ms %.3f pairing_ms %.3f viewers %zu "
        "(three axials of 400, 400 and 200 slices, a coronal of 64; 256 x 256; 640 x 480)\n",
        unlinkedMs, matchMs, viewers.size());
    manager.CloseAll();
    return 0;
}
