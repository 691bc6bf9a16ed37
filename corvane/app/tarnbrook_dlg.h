#pragma once

#include <QDialog>
#include <memory>

#include "core/prompts.h"
#include "qt/qt_ui_calls.h"
#include "version/version_file.h"

namespace corvane {

// The main window.
class CTarnbrookDlg : public QDialog {
  public:
    // prompts is borrowed; null shows Qt's own message boxes and pickers.
    explicit CTarnbrookDlg(platform::Prompts* prompts = nullptr, QWidget* parent = nullptr);
    ~CTarnbrookDlg() override;
    const version::Version& installedVersion() const { return m_nVersion; }

  private:
    platform::QtUiCalls m_uiCalls;
    std::unique_ptr<platform::Prompts> m_ownPrompts;
    platform::Prompts* m_prompts;
    version::Version m_nVersion{1, 1, 6};
};

}  // namespace corvane
