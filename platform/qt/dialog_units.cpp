/*
 * Turns dialog-template units into pixels from one font's measurements and places or widens Qt
 * controls. The base x is the average character width and the base y is the line height; X and Y
 * scale units by quarters and eighths of these with rounding.
 */
#include "platform/qt/dialog_units.h"

#include <QFontMetrics>
#include <algorithm>

namespace platform {
namespace {

// Multiplies in 64 bits and rounds half away from zero. Example: 5 * 7 / 4 = 35 / 4 gives (35 + 2)
// / 4 = 9, and -5 gives -9.
int MulDiv(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width =
        metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The 52-letter string measured gives twice the average width, so halving with rounding is
    // needed. Example: a width of 364 gives 364 / 26 = 14, then (14 + 1) / 2 = 7.
    baseX_ = (width / 26 + 1) / 2;
    baseY_ = metrics.height();
}

int DialogUnits::X(int units) const {
    return MulDiv(units, baseX_, 4);
}
int DialogUnits::Y(int units) const {
    return MulDiv(units, baseY_, 8);
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
    return QRect(X(x), Y(y), X(width), Y(height));
}

void WidenToText(QWidget* control) {
    // Only widens: a control already wider than its size hint keeps its width and height.
    control->resize(std::max(control->width(), control->sizeHint().width()), control->height());
}

}  // namespace platform
