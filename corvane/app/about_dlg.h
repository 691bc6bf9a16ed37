#pragma once

#include <QDialog>

namespace corvane {

// "About Corvane": the picture, a legal notice, the caption and the
// installed version ("Version 1.1.6").
class CAboutDlg : public QDialog {
  public:
    explicit CAboutDlg(const QString& version, QWidget* parent = nullptr);
};

}  // namespace corvane
