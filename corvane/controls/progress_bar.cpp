/*
 * Builds a fixed-size progress dialog in dialog units: a caption, a bar with no text that starts
 * at 0 in 0..99, three static percentage marks and a Cancel button. Callers change the caption
 * with SetLabel, the top of the range with SetRangeMax, and move the bar through bar(). Every
 * reject, whether from Cancel or from QDialog's own Escape handling, posts kMsgCancel to
 * m_hOwnerWnd before the dialog closes.
 */
#include "corvane/controls/progress_bar.h"

#include "corvane/messages/user_messages.h"
#include "platform/qt/dialog_units.h"

namespace corvane {

CTarnProgressBar::CTarnProgressBar(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Loading DICOM...");
    setObjectName(QString::number(kIdDialog));
    const platform::DialogUnits du(font());
    setFixedSize(du.X(316), du.Y(87));
    m_label = new QLabel("Loading...", this);
    m_label->setObjectName(QString::number(kIdLabel));
    m_label->setGeometry(du.Rect(7, 15, 302, 8));
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QString::number(kIdBar));
    m_bar->setGeometry(du.Rect(7, 32, 302, 14));
    m_bar->setTextVisible(false);
    // This range holds until SetRangeMax replaces its top.
    m_bar->setRange(0, 99);
    m_bar->setValue(0);
    (new QLabel("0%", this))->setGeometry(du.Rect(7, 49, 12, 8));
    (new QLabel("50%", this))->setGeometry(du.Rect(150, 50, 16, 8));
    (new QLabel("100%", this))->setGeometry(du.Rect(289, 50, 20, 8));
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName(QString::number(kIdCancel));
    cancel->setGeometry(du.Rect(259, 63, 50, 17));
    // The click goes through the overridden reject, so the owner hears about it.
    connect(cancel, &QPushButton::clicked, this, &CTarnProgressBar::reject);
}

void CTarnProgressBar::SetLabel(const QString& text) {
    m_label->setText(text);
}

void CTarnProgressBar::SetRangeMax(int maximum) {
    // The bottom stays 0; only the top changes.
    m_bar->setRange(0, maximum);
}

void CTarnProgressBar::reject() {
    // Posted before QDialog::reject hides the dialog.
    platform::PostUserMessage(m_hOwnerWnd, kMsgCancel);
    QDialog::reject();
}

}  // namespace corvane
