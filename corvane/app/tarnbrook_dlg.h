#pragma once

#include <QDialog>

#include "qt/qt_prompts.h"
#include "qt/qt_ui_calls.h"
#include "version/version_file.h"

namespace corvane {

// The main window.
class CTarnbrookDlg : public QDialog {
public:
    explicit CTarnbrookDlg(QWidget* parent = nullptr);
    const version::Version& installedVersion() const { return m_nVersion; }

private:
    platform::QtUiCalls m_uiCalls;
    platform::QtPrompts m_prompts;
    version::Version m_nVersion{1, 1, 6};
};

}  // namespace corvane
