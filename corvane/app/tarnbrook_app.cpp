#include "corvane/app/tarnbrook_app.h"

#include <QApplication>
#include <QTimer>
#include <filesystem>

#include "common/update/install_journal.h"
#include "common/update/install_lock.h"
#include "corvane/app/tarnbrook_dlg.h"
#include "platform/core/program_folder.h"

namespace corvane {

int CTarnbrookApp::Run(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Corvane");
    QApplication::setOrganizationName("Local AppWizard-Generated Applications");
    if (CORVANE_SELF_UPDATE) {
        // An update that stopped part-way is carried to its end first,
        // unless the updater is still at work on it. Builds without the
        // updater leave their folder (/usr/bin) alone.
        const std::string folder = platform::ProgramFolder();
        const update::InstallLock noUpdaterRunning(folder);
        if (noUpdaterRunning.held()) update::CompleteInterruptedInstall(folder);
    }
    CTarnbrookDlg dialog;
    // Paths on the command line are read as if dropped on the window.
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        paths.push_back(std::filesystem::absolute(argv[i]).lexically_normal().string());
    }
    if (!paths.empty()) QTimer::singleShot(0, &dialog, [&] { dialog.OnDropFiles(paths); });
    // The main window is shown, not run modally: the viewers, reformat windows
    // and the Online Database beside it take input too. Closing it ends the
    // program (it closes its viewers first).
    QObject::connect(&dialog, &QDialog::finished, &application, &QApplication::quit);
    dialog.show();
    return QApplication::exec();
}

}  // namespace corvane
