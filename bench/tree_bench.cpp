// Opens a disc in the main window (offscreen) as a user would drop it, and
// prints how long until its first series is listed, and until the whole
// disc is read: tree_first_series_ms, tree_window_s.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <thread>

#include "corvane/app/control_ids.h"
#include "corvane/app/tarnbrook_dlg.h"
#include "corvane/controls/tarn_list_ctrl.h"
#include "platform/core/scripted_prompts.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DISC_FOLDER\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    platform::ScriptedPrompts prompts(platform::BoxAnswer::No);
    corvane::CTarnbrookDlg window(&prompts, false);
    window.show();
    auto* series =
        window.findChild<corvane::CTarnListCtrl*>(QString::number(corvane::id::kSeriesList));
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    window.OnDropFiles({argv[1]});
    double first = -1.0;
    while (window.threadRunning() || first < 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (first < 0 && series->rowCount() > 0)
            first = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!window.threadRunning() && first < 0) break;
    }
    const double all = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("tree_first_series_ms %.1f\ntree_window_s %.3f\n", first, all);
    return 0;
}
