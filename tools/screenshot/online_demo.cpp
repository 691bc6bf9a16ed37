// Opens the Online Database window on an archive, searches it, opens the
// first study found and keeps the window open for a few seconds so that a
// screenshot can be taken.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

#include "corvane/app/control_ids.h"
#include "corvane/app/online_database_dlg.h"
#include "platform/qt/qt_prompts.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s AET@host:port|URL\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    platform::UiCallQueue calls;
    platform::QtPrompts prompts(nullptr, calls);
    corvane::COnlineDatabaseDlg window(&prompts, {});
    window.move(0, 0);
    window.show();
    auto* node = window.findChild<QComboBox*>(QString::number(corvane::id::kOnlineNode));
    node->setEditText(QString::fromLocal8Bit(argv[1]));
    window.findChild<QPushButton*>(QString::number(corvane::id::kOnlineSearch))->click();
    auto* results = window.findChild<QTreeWidget*>(QString::number(corvane::id::kOnlineResults));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (window.working() || results->topLevelItemCount() == 0) return;
        poll.stop();
        results->sortItems(0, Qt::AscendingOrder);
        results->topLevelItem(0)->setExpanded(true);
        results->topLevelItem(0)->setSelected(true);
    });
    poll.start(50);
    QTimer::singleShot(6000, &application, &QApplication::quit);
    return application.exec();
}
