#include "app/tarnbrook_dlg.h"

namespace corvane {

CTarnbrookDlg::CTarnbrookDlg(QWidget* parent)
    : QDialog(parent), m_prompts(this, m_uiCalls.queue()) {
    version::ReadVersionFile(m_nVersion, m_prompts);
    setWindowTitle(QString::fromStdString("Corvane " + version::FormatVersion(m_nVersion)));
}

}  // namespace corvane
