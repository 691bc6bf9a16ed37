#include "fennup/fennup_dlg.h"

#include <QLabel>
#include <QVBoxLayout>

namespace fennup {

CFennupDlg::CFennupDlg(const version::Version& installed, QWidget* parent)
    : QDialog(parent), m_installed(installed) {
    setWindowTitle("Corvane Update...");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QString::fromStdString("Current Version: " + version::FormatVersion(m_installed)), this));
}

}  // namespace fennup
