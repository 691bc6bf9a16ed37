#include "app/tarnbrook_dlg.h"

#include "qt/qt_prompts.h"

namespace corvane {

CTarnbrookDlg::CTarnbrookDlg(platform::Prompts* prompts, QWidget* parent)
    : QDialog(parent),
      m_ownPrompts(prompts ? nullptr
                           : std::make_unique<platform::QtPrompts>(this, m_uiCalls.queue())),
      m_prompts(prompts ? prompts : m_ownPrompts.get()) {
    version::ReadVersionFile(m_nVersion, *m_prompts);
    setWindowTitle(QString::fromStdString("Corvane " + version::FormatVersion(m_nVersion)));
}

CTarnbrookDlg::~CTarnbrookDlg() = default;

}  // namespace corvane
