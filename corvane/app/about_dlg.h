#pragma once

#include <QDialog>

namespace corvane {

// "About Corvane": the picture, a legal notice, the caption and the
// installed version ("Version 1.1.6").
class CAboutDlg : public QDialog {
  public:
    static constexpr int kIdDialog = 100;
    static constexpr int kIdNotice = 1018;
    static constexpr int kIdOk = 1;
    explicit CAboutDlg(const QString& version, QWidget* parent = nullptr);
};

}  // namespace corvane
