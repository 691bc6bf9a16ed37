#pragma once

#include <QDialog>

namespace corvane {

// The small box shown while one file loads.
class CLoadingBox : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kIdDialog = 137;
    explicit CLoadingBox(QWidget* parent = nullptr);
};

}  // namespace corvane
