// Test entry for suites that drive widgets: one QApplication for the whole
// run, destroyed before Qt's own globals.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    // Widgets are driven without a screen, also when CTest lists the tests.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
