#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

namespace platform {

// Converts dialog-template units to pixels for a dialog font, as the dialog
// framework does: x by a quarter of the average character width, y by an
// eighth of the character height.
class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);
    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int width, int height) const;

    int baseX() const { return baseX_; }
    int baseY() const { return baseY_; }

  private:
    int baseX_;
    int baseY_;
};

// Widens a control whose designed width is short of what its text needs in
// the font it has here (the units were measured against another font).
void WidenToText(QWidget* control);

// Gives a control its numeric id as objectName and its rectangle.
template <typename Control>
Control* PlaceControl(Control* control, int id, const QRect& rect) {
    control->setObjectName(QString::number(id));
    control->setGeometry(rect);
    return control;
}

}  // namespace platform
