#include "app/tarnbrook_app.h"

#include <QApplication>

#include "app/tarnbrook_dlg.h"

namespace corvane {

int CTarnbrookApp::Run(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Corvane");
    QApplication::setOrganizationName("Local AppWizard-Generated Applications");
    CTarnbrookDlg dialog;
    dialog.exec();
    return 0;
}

}  // namespace corvane
