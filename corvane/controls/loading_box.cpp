/*
 * Builds a frameless box that stays on top: a bordered frame around one centred caption, sized in
 * dialog units taken from a font three points larger than the inherited one.
 */
#include "corvane/controls/loading_box.h"

#include <QFrame>
#include <QLabel>

#include "platform/qt/dialog_units.h"

namespace corvane {

CLoadingBox::CLoadingBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QString::number(kIdDialog));
    QFont boxFont = font();
    boxFont.setPointSize(boxFont.pointSize() + 3);
    setFont(boxFont);
    // The units are measured after the font is enlarged, so the box and the caption grow with the
    // larger text.
    const platform::DialogUnits du(font());
    setFixedSize(du.X(190), du.Y(26));
    auto* border = new QFrame(this);
    border->setFrameShape(QFrame::Box);
    // setFixedSize has already run, so the frame covers the whole box.
    border->setGeometry(rect());
    auto* text = new QLabel("Loading DICOM file...", this);
    text->setAlignment(Qt::AlignCenter);
    // The caption's rect gains two vertical units above and below so the larger text is not cut
    // off.
    text->setGeometry(du.Rect(7, 9, 176, 8).adjusted(0, -du.Y(2), 0, du.Y(2)));
}

}  // namespace corvane
