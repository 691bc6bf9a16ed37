/*
 * Builds the fixed-size About dialog by hand. It has a white background, the about picture, a
 * read-only notice, a caption, the version text the caller gives and an OK button that accepts the
 * dialog. Every geometry is given in dialog units converted from the dialog's font, so the layout
 * scales with that font.
 */
#include "corvane/app/about_dlg.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "corvane/resources/pictures.h"
#include "corvane/resources/resource_ids.h"
#include "platform/qt/dialog_units.h"

namespace corvane {

CAboutDlg::CAboutDlg(const QString& version, QWidget* parent) : QDialog(parent) {
    setWindowTitle("About Corvane");
    // The dialog, its notice and its OK button carry their resource numbers as objectName, so each
    // can be found by its number.
    setObjectName(QString::number(kIdDialog));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    const platform::DialogUnits du(font());
    // 356 by 177 dialog units; the dialog cannot be resized.
    setFixedSize(du.X(356), du.Y(177));

    auto* picture = new QLabel(this);
    picture->setGeometry(du.Rect(7, 7, 341, 66));
    picture->setPixmap(QPixmap::fromImage(ResourceBitmap(kBitmapAbout)));
    picture->setAlignment(Qt::AlignCenter);

    auto* notice = new QPlainTextEdit(this);
    notice->setObjectName(QString::number(kIdNotice));
    notice->setGeometry(du.Rect(7, 81, 341, 54));
    notice->setReadOnly(true);
    notice->setPlainText(
        "Corvane browses and views DICOM image files.\r\n"
        "It is not a medical device: do not use Corvane for diagnosis.\r\n"
        "Copyright (C) the Corvane developers. All rights reserved.");

    auto* caption = new QLabel("Corvane, DICOM browser and viewer", this);
    caption->setGeometry(du.Rect(7, 143, 114, 8));
    platform::WidenToText(caption);
    auto* shownVersion = new QLabel("Version " + version, this);
    shownVersion->setObjectName("version");
    shownVersion->setGeometry(du.Rect(7, 156, 114, 8));
    shownVersion->setTextInteractionFlags(Qt::TextSelectableByMouse);  // for a bug report
    platform::WidenToText(shownVersion);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName(QString::number(kIdOk));
    ok->setGeometry(du.Rect(298, 156, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace corvane
