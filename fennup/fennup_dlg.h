#pragma once

#include <QDialog>

#include "version/version_file.h"

namespace fennup {

// The updater's dialog.
class CFennupDlg : public QDialog {
  public:
    explicit CFennupDlg(const version::Version& installed, QWidget* parent = nullptr);

  private:
    version::Version m_installed;
};

}  // namespace fennup
