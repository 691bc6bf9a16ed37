// Opens the main window on a study with its first series chosen, sized as it
// sizes itself for the screen, and keeps it open for a few seconds so that a
// screenshot can be taken. --about: the About box over it; --viewers: a
// viewer on each of the first two series beside it; --no-to-errors: a file the
// scan cannot read is answered No, so the scan ends early.
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "corvane/app/about_dlg.h"
#include "corvane/app/control_ids.h"
#include "corvane/app/tarnbrook_dlg.h"
#include "corvane/controls/tarn_list_ctrl.h"
#include "platform/core/scripted_prompts.h"

namespace {

void PressKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

}  // namespace

int main(int argc, char** argv) {
    std::set<std::string> options;
    for (int i = 2; i < argc; ++i) options.insert(argv[i]);
    const std::set<std::string> known = {"--about", "--viewers", "--no-to-errors"};
    bool usable = argc >= 2;
    for (const std::string& option : options) usable = usable && known.count(option);
    if (!usable) {
        std::fprintf(stderr, "usage: %s STUDY_FOLDER [--about] [--viewers] [--no-to-errors]\n",
                     argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    std::unique_ptr<platform::ScriptedPrompts> scripted;
    if (options.count("--no-to-errors"))
        scripted = std::make_unique<platform::ScriptedPrompts>(platform::BoxAnswer::No);
    corvane::CTarnbrookDlg window(scripted.get(), false);
    window.move(0, 0);
    window.show();
    window.OnDropFiles({argv[1]});
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (window.threadRunning()) return;
        poll.stop();
        auto* series =
            window.findChild<corvane::CTarnListCtrl*>(QString::number(corvane::id::kSeriesList));
        series->selectRow(0);
        emit series->cellClicked(0, 0);
        if (options.count("--about")) {
            auto* box = new corvane::CAboutDlg(
                QString::fromStdString(version::FormatVersion(window.installedVersion())), &window);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->show();
        }
        if (options.count("--viewers")) {
            // Enter opens a viewer on the series shown: the first, a few
            // images on, then the second series.
            QTimer::singleShot(1500, &window, [series] {
                for (int k = 0; k < 3; ++k) PressKey(series, Qt::Key_Right);
                PressKey(series, Qt::Key_Return);
                PressKey(series, Qt::Key_Down);
                PressKey(series, Qt::Key_Right);
                PressKey(series, Qt::Key_Return);
            });
        }
    });
    poll.start(50);
    QTimer::singleShot(6000, &application, &QApplication::quit);
    return application.exec();
}
