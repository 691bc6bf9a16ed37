#pragma once

#include <QFrame>
#include <functional>

namespace corvane {

// The preview frame (control 1003): its painting and pointer input are the
// main window's; positions are handed over relative to the canvas origin,
// which lies 5 pixels inside the frame.
class PreviewPane : public QFrame {
  public:
    static constexpr int kCanvasInset = 5;

    explicit PreviewPane(QWidget* parent = nullptr);

    std::function<void(QPainter&)> onPaint;
    std::function<void(QPoint)> onMouseMove;
    std::function<void(QPoint)> onLeftButtonDown;
    std::function<void()> onResize;
    std::function<void(QPoint globalAt)> onContextMenu;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

}  // namespace corvane
