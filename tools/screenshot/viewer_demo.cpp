// Opens a viewer window on the first series of a study (a folder or one
// file) and keeps it open for a few seconds so that a screenshot can be
// taken. By default zoomed to 2.0 with the help legend and the information
// overlay shown; --plain leaves it at zoom 1 with the overlay only; --mode
// chooses the display mode (scaled, the default, or dicom); --measure draws
// a distance, an angle and an ellipse and leaves the pointer on the image;
// --reformat opens the reformat window on the series instead.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "corvane/app/display_setting.h"
#include "corvane/app/image_box_dlg.h"
#include "corvane/app/reformat_dlg.h"
#include "corvane/catalogue/headless_scan.h"
#include "corvane/catalogue/scan_sources.h"
#include "platform/core/message_queue.h"
#include "platform/core/scripted_prompts.h"

int main(int argc, char** argv) {
    bool plain = false, measure = false, reformat = false;
    corvane::DisplaySetting display;
    std::string study;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--plain") {
            plain = true;
        } else if (a == "--measure") {
            measure = true;
        } else if (a == "--reformat") {
            reformat = true;
        } else if (a == "--mode" && i + 1 < argc) {
            display.SetMode(std::strcmp(argv[++i], "dicom") == 0 ? corvane::DisplayMode::DicomWindow
                                                                 : corvane::DisplayMode::Scaled);
        } else {
            study = a;
        }
    }
    if (study.empty()) {
        std::fprintf(stderr,
                     "usage: %s [--plain] [--mode scaled|dicom] [--measure | --reformat] STUDY\n",
                     argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    corvane::CTarnCatalog catalogue;
    catalogue.groupBySeriesNumber = 1;
    catalogue.SetFiles(std::filesystem::is_directory(study) ? corvane::GatherFolder(study)
                                                            : std::vector<std::string>{study});
    platform::ScriptedPrompts prompts;
    corvane::RunHeadless(catalogue, prompts);
    platform::MessageQueue window;
    const corvane::SharedSeries series = catalogue.ShareSeries(0);
    if (!series.Holds()) return 1;

    if (reformat) {
        corvane::OpenReformat(series, prompts, nullptr);
        QTimer::singleShot(6000, &application, &QApplication::quit);
        return application.exec();
    }
    const int image = std::min(5, series.Read()->count - 1);
    auto* viewer =
        new corvane::CTarnImageBoxDlg(series, image, 0, window.handle(), nullptr, &display);
    viewer->setFixedSize(1000, 700);
    viewer->move(20, 20);
    viewer->show();
    auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at) {
        QMouseEvent event(type, at, viewer->mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(viewer, &event);
    };
    if (!plain) {
        send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, QPoint(400, 300));
        send(QEvent::MouseMove, Qt::NoButton, Qt::RightButton, QPoint(500, 300));
        send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, QPoint(500, 300));
        send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPoint(5, 5));  // onto the info icon
    }
    if (measure) {
        auto key = [&](int k) {
            QKeyEvent event(QEvent::KeyPress, k, Qt::NoModifier);
            QCoreApplication::sendEvent(viewer, &event);
        };
        auto drag = [&](QPoint from, QPoint to) {
            send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
            send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, to);
            send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
        };
        viewer->RedrawViewer(1);
        key(Qt::Key_D);
        drag(QPoint(330, 220), QPoint(560, 180));
        key(Qt::Key_A);
        drag(QPoint(350, 560), QPoint(420, 470));
        drag(QPoint(540, 520), QPoint(540, 520));
        key(Qt::Key_E);
        drag(QPoint(620, 360), QPoint(670, 400));
        key(Qt::Key_N);
        send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPoint(480, 330));
    }
    viewer->RedrawViewer(1);
    QTimer::singleShot(6000, &application, &QApplication::quit);
    return application.exec();
}
