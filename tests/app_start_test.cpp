#include <gtest/gtest.h>

#include <QApplication>
#include <fstream>

#include "corvane/app/tarnbrook_dlg.h"
#include "fennup/fennup_dlg.h"
#include "platform/core/scripted_prompts.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace {

TEST(Start, MainWindowAndUpdaterDialogOpen) {
    // The updater's check goes to a closed port here, never to the shipped host.
    testing_support::TempDir dir;
    std::ofstream(dir.path() / "update.ini")
        << "[update]\nweb_server = http://127.0.0.1:" << testing_support::FreePort() << "\n";
    testing_support::InFolder inProgramFolder(dir.path());
    platform::ScriptedPrompts prompts;
    corvane::CTarnbrookDlg main(&prompts, false, dir.path().string());
    main.show();
    // The version file beside the program: the build's own.
    EXPECT_EQ(main.windowTitle(), "Corvane 1.1.6");
    EXPECT_TRUE(prompts.Messages().empty());
    fennup::CFennupDlg updater(version::Version{1, 1, 6}, &prompts);
    updater.show();
    EXPECT_EQ(updater.windowTitle(), "Corvane Update...");
    ASSERT_EVENTUALLY(!updater.workerRunning());
    EXPECT_EQ(prompts.Messages().back(), "The update server is not available. Please try later!");
}

}  // namespace
