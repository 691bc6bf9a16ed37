#include <QApplication>

#include "fennup/fennup_dlg.h"
#include "qt/qt_prompts.h"
#include "qt/qt_ui_calls.h"

// The installed version comes from the version file; the numbers Corvane
// passes on the command line are not read.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Fennup");
    QApplication::setOrganizationName("TARN - Fennup");
    platform::QtUiCalls calls;
    platform::QtPrompts prompts(nullptr, calls.queue());
    version::Version installed;
    version::ReadVersionFile(installed, prompts);
    fennup::CFennupDlg dialog(installed);
    dialog.exec();
    return 0;
}
