// Opens the main window on a study with its first series chosen, sized as it
// sizes itself for the screen, and keeps it open for a few seconds so that a
// screenshot can be taken; with --about, the About box over it.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <string>

#include "corvane/app/about_dlg.h"
#include "corvane/app/control_ids.h"
#include "corvane/app/tarnbrook_dlg.h"
#include "corvane/controls/tarn_list_ctrl.h"

int main(int argc, char** argv) {
    const bool about = argc == 3 && std::string(argv[2]) == "--about";
    if (argc != 2 && !about) {
        std::fprintf(stderr, "usage: %s STUDY_FOLDER [--about]\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    corvane::CTarnbrookDlg window(nullptr, false);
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
        if (about) {
            auto* box = new corvane::CAboutDlg(
                QString::fromStdString(version::FormatVersion(window.installedVersion())), &window);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->show();
        }
    });
    poll.start(50);
    QTimer::singleShot(6000, &application, &QApplication::quit);
    return application.exec();
}
