#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPixmap>

namespace corvane {

// The flat picture button of the main window: a border shows while the
// pointer is over it or it is pressed; the picture is drawn with one colour
// transparent, with an optional caption to its right.
class CButtonST : public QAbstractButton {
    Q_OBJECT

  public:
    explicit CButtonST(QWidget* parent = nullptr);

    // Takes the picture; pixels of transparentColour are not drawn. Replaces
    // any earlier picture.
    void SetBitmapPicture(const QImage& bitmap, QColor transparentColour);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void LeaveHover();

    bool m_bHot = false;
    bool m_bFlatLook = true;
    bool m_bGreyWhenDisabled = true;
    int m_nPictureGapX = 3;
    int m_nPressShiftX = 1;
    int m_nPressShiftY = 1;
    QPixmap m_picture;
    QPixmap m_disabledPicture;
};

}  // namespace corvane
