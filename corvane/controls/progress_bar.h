#pragma once

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "platform/core/window_registry.h"

namespace corvane {

// The modeless progress dialog of scans and exports. Cancel reports kMsgCancel to
// its owner window and hides the dialog.
class CTarnProgressBar : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kIdDialog = 129;
    static constexpr int kIdLabel = 1002;
    static constexpr int kIdBar = 20040;
    static constexpr int kIdCancel = 2;

    explicit CTarnProgressBar(QWidget* parent = nullptr);

    void SetLabel(const QString& text);
    void SetRangeMax(int maximum);
    QProgressBar* bar() const { return m_bar; }

    platform::WindowHandle m_hOwnerWnd = platform::kNoWindow;

  protected:
    void reject() override;

  private:
    QLabel* m_label;      // owned by this dialog
    QProgressBar* m_bar;  // owned by this dialog
};

}  // namespace corvane
