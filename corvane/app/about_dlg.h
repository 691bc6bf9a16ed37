#pragma once

#include <QDialog>

namespace corvane {

// "About Corvane": the picture, a legal notice and the version line.
class CAboutDlg : public QDialog {
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace corvane
