/*
 * Places a window's controls for a new client size: Add records each control's rectangle at the
 * default size, and Apply hands Follow the client's difference from that size, which moves each
 * edge by its anchor's share.
 */
#include "corvane/app/window_layout.h"

#include <QWidget>
#include <cmath>

namespace corvane {
namespace {

int Share(double share, int extra) {
    return int(std::lround(share * extra));
}

}  // namespace

// Edges are rounded, not sizes, so controls that share an edge keep it.
QRect Follow(const QRect& base, const Anchor& anchor, QSize extra) {
    const int dx = extra.width();
    const int dy = extra.height();
    const int left = base.left() + Share(anchor.left, dx);
    const int top = base.top() + Share(anchor.top, dy);
    // With base left 10, width 100, anchor left 0.5, width 0.5 and dx 30: left 25, right 140.
    const int right = base.left() + base.width() + Share(anchor.left + anchor.width, dx);
    const int bottom = base.top() + base.height() + Share(anchor.top + anchor.height, dy);
    // A window shrunk far below its default can push right past left; the size then stays zero.
    return QRect(left, top, std::max(right - left, 0), std::max(bottom - top, 0));
}

void WindowLayout::Add(QWidget* control, const Anchor& anchor) {
    items_.push_back({control, control->geometry(), anchor});
}

void WindowLayout::Apply(QSize client) const {
    const QSize extra = client - defaultSize_;
    for (const Item& item : items_)
        item.control->setGeometry(Follow(item.base, item.anchor, extra));
}

}  // namespace corvane
