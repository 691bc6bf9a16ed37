#include <QApplication>

#include "common/update/install_journal.h"
#include "common/update/install_lock.h"
#include "fennup/fennup_dlg.h"
#include "platform/core/program_files.h"
#include "platform/core/program_folder.h"
#include "platform/qt/qt_prompts.h"
#include "platform/qt/qt_ui_calls.h"

// The installed version comes from the version file; the numbers Corvane
// passes on the command line are not read.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Fennup");
    QApplication::setOrganizationName("TARN - Fennup");
    platform::QtUiCalls calls;
    platform::QtPrompts prompts(nullptr, calls.queue());
    const std::string programFolder = platform::ProgramFolder();
    const update::InstallLock lock(programFolder);
    if (!lock.held()) {
        prompts.Tell("Another Fennup is already updating Corvane.");
        return 1;
    }
    // An install that stopped part-way is carried to its end before anything else.
    update::CompleteInterruptedInstall(programFolder);
    version::Version installed;
    version::ReadVersionFile(installed, prompts,
                             platform::FindProgramFile(version::kVersionFileName));
    fennup::CFennupDlg dialog(installed, nullptr, programFolder);
    dialog.exec();
    return 0;
}
