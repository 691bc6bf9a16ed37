// Opens a viewer window on the first series of a study, zoomed to 2.0 with
// the help legend and the information overlay shown, and keeps it open for
// a few seconds so that a screenshot can be taken.
#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <cstdio>

#include "app/image_box_dlg.h"
#include "catalogue/headless_scan.h"
#include "catalogue/scan_sources.h"
#include "core/message_queue.h"
#include "core/scripted_prompts.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s STUDY_FOLDER\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    corvane::CTarnCatalog catalogue;
    catalogue.groupBySeriesNumber = 1;
    catalogue.files = corvane::GatherFolder(argv[1]);
    platform::ScriptedPrompts prompts;
    corvane::RunHeadless(catalogue, prompts);
    platform::MessageQueue window;
    if (catalogue.series.count == 0) return 1;

    auto* viewer = new corvane::CTarnImageBoxDlg(&catalogue, 0, 5, 0, window.handle(), nullptr);
    viewer->setFixedSize(1000, 700);
    viewer->move(20, 20);
    viewer->show();
    auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at) {
        QMouseEvent event(type, at, viewer->mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(viewer, &event);
    };
    send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, QPoint(400, 300));
    send(QEvent::MouseMove, Qt::NoButton, Qt::RightButton, QPoint(500, 300));
    send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, QPoint(500, 300));
    send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPoint(5, 5));  // onto the info icon
    QTimer::singleShot(6000, &application, &QApplication::quit);
    return application.exec();
}
