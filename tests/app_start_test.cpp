#include <gtest/gtest.h>

#include <QApplication>

#include "app/tarnbrook_dlg.h"
#include "core/scripted_prompts.h"
#include "fennup/fennup_dlg.h"

namespace {

TEST(Start, MainWindowAndUpdaterDialogOpen) {
    platform::ScriptedPrompts prompts;
    corvane::CTarnbrookDlg main(&prompts, false);
    main.show();
    // No version file here: the defaults and the corrupt-file message.
    EXPECT_EQ(main.windowTitle(), "Corvane 1.1.6");
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{version::kCorruptMessage});
    fennup::CFennupDlg updater(version::Version{1, 1, 6}, &prompts);
    updater.show();
    EXPECT_EQ(updater.windowTitle(), "Corvane Update...");
}

}  // namespace
