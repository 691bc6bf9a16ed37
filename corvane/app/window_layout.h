#pragma once

#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace corvane {

// The room a window manager's frame and title bar take, left out of the
// screen's before a window is shown and knows its own frame.
inline constexpr QSize kFrameAllowance{16, 48};

// How a control follows its window's size: the shares of the extra width and
// height (negative when the window is smaller than its default) that move its
// left and top edges and grow its width and height.
struct Anchor {
    double left = 0, top = 0, width = 0, height = 0;
};

// The control's rectangle for a client extra pixels larger than the default
// one whose layout gave base.
QRect Follow(const QRect& base, const Anchor& anchor, QSize extra);

// The controls of a resizable client area, each with its rectangle at the
// default size and its anchor.
class WindowLayout {
  public:
    explicit WindowLayout(QSize defaultSize) : defaultSize_(defaultSize) {}

    // control is borrowed; Qt's parent chain owns it.
    void Add(QWidget* control, const Anchor& anchor);
    // Places every control for a client of this size.
    void Apply(QSize client) const;

  private:
    struct Item {
        QWidget* control;
        QRect base;
        Anchor anchor;
    };
    QSize defaultSize_;
    std::vector<Item> items_;
};

}  // namespace corvane
