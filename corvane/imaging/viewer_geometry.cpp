/*
 * Works out viewer geometry. LayOutViewer derives a CTarnImageView's scale, drawn size, offsets,
 * shown size and pan limits from its zoom and the client size; ImagePointAt, CanvasPointOf and
 * MarkerOnNavigator read those fields, so they need a layout for the same image and client first.
 * CascadedViewer and TiledViewers place viewer windows within the screen's free area.
 */
#include "corvane/imaging/viewer_geometry.h"

#include <algorithm>
#include <cmath>

namespace corvane {

void LayOutViewer(CTarnImageView& view, int cw, int ch, int rows, int columns) {
    // Zoom 2 on 512 columns shows 256 source columns.
    const double sw = double(columns) / view.zoom;
    const double sh = double(rows) / view.zoom;
    // The pan can move the shown window until its far edge meets the image's: 512 - 256 = 256.
    view.panLimitX = float(columns - sw);
    view.panLimitY = float(rows - sh);
    const double ratioWidth = double(float(sw)) / double(cw - 2 * kViewerMargin);
    const double ratioHeight = double(float(sh)) / double(ch - 2 * kViewerMargin);
    // The larger ratio makes both sides fit inside the client less a margin on each side: 512 x
    // 512 in a 1072 x 800 client gives max(0.5, 512/752) = 0.68.
    view.scale = ratioWidth > ratioHeight ? ratioWidth : ratioHeight;
    view.dw = float(sw / view.scale);
    view.dh = float(sh / view.scale);
    view.ox = (float(cw) - view.dw) * 0.5f;
    view.oy = (float(ch) - view.dh) * 0.5f;
    // Non-zero recentre centres the shown window in the image; otherwise the kept pan is only
    // capped at the limits.
    if (view.recentre) {
        view.panX = view.panLimitX * 0.5f;
        view.panY = view.panLimitY * 0.5f;
    } else {
        view.panX = std::min(view.panX, view.panLimitX);
        view.panY = std::min(view.panY, view.panLimitY);
    }
    view.sw = float(sw);
    view.sh = float(sh);
}

int NavigatorHeight(int rows, int columns) {
    // Rounded half up: 512 rows by 1024 columns give 512 / (1024 / 192) = 96.
    return int(std::trunc(double(rows) / (double(columns) / 192.0) + 0.5));
}

NavigatorMarker MarkerOnNavigator(const CTarnImageView& view, int ch, int rows, int columns,
                                  int navigatorWidth, int navigatorHeight) {
    const float kx = float(navigatorWidth) / float(columns);
    const float ky = float(navigatorHeight) / float(rows);
    NavigatorMarker marker;
    const float fx = view.panX * kx;
    const float fy = view.panY * ky;
    marker.width = view.sw * kx;
    marker.height = view.sh * kx;  // both sizes take the horizontal factor
    marker.x = float(kViewerMargin) + fx;
    // The pan's y counts up from the image's bottom, so the marker's top is measured upward from
    // the bottom margin.
    marker.y = float(ch - kViewerMargin) - marker.height - fy;
    return marker;
}

ScreenRect CascadedViewer(const ScreenRect& available, int designedWidth, int designedHeight,
                          int index, int step) {
    ScreenRect r;
    // Where the designed size would fill the area, a smaller window leaves
    // room for a few steps, so a new viewer never hides the one before it.
    const int room = (kCascadeRoom - 1) * std::max(step, 0);
    // Never below half the area, however large the room.
    r.width = std::min(designedWidth, std::max(available.width - room, available.width / 2));
    r.height = std::min(designedHeight, std::max(available.height - room, available.height / 2));
    // How many steps fit before a window would leave the free area.
    const int roomX = step > 0 ? (available.width - r.width) / step : 0;
    const int roomY = step > 0 ? (available.height - r.height) / step : 0;
    // At least one place, so the modulo below cannot divide by zero; with step 0 every window
    // opens at the area's top-left.
    const int steps = std::max(std::min(roomX, roomY) + 1, 1);
    const int k = std::max(index, 0) % steps;
    r.x = available.x + k * step;
    r.y = available.y + k * step;
    return r;
}

std::vector<ScreenRect> TiledViewers(const ScreenRect& available, int count, const int frame[4],
                                     int minimumWidth, int minimumHeight) {
    std::vector<ScreenRect> places;
    if (count <= 0) return places;
    int columns = 1;
    while (columns * columns < count) ++columns;
    int rows = (count + columns - 1) / columns;
    // As many as fit at the minimum size; the rest go round again.
    const int across = frame[0] + frame[2], down = frame[1] + frame[3];
    // Each cell must hold the minimum plus the frame; max(..., 1) avoids dividing by zero.
    columns = std::max(1, std::min(columns, available.width / std::max(minimumWidth + across, 1)));
    rows = std::max(1, std::min(rows, available.height / std::max(minimumHeight + down, 1)));
    const int cellWidth = available.width / columns, cellHeight = available.height / rows;
    for (int i = 0; i < count; ++i) {
        // Viewers beyond the grid wrap onto earlier cells.
        const int cell = i % (columns * rows);
        ScreenRect r;
        r.x = available.x + (cell % columns) * cellWidth;
        r.y = available.y + (cell / columns) * cellHeight;
        r.width = std::max(cellWidth - across, minimumWidth);
        r.height = std::max(cellHeight - down, minimumHeight);
        places.push_back(r);
    }
    return places;
}

// Pan y counts from the image's bottom edge; the shown window's top row is
// rows - panY - sh.
ImagePoint ImagePointAt(const CTarnImageView& view, int rows, double x, double y) {
    // Source pixels per screen pixel, or 1 when nothing has been drawn, so a zero drawn size is
    // never a divisor.
    const double perX = view.dw > 0 ? view.sw / view.dw : 1.0;
    const double perY = view.dh > 0 ? view.sh / view.dh : 1.0;
    // The -0.5 turns the pixel's left or top edge into its centre: x at ox with panX 0 gives
    // column -0.5.
    return {view.panX + (x - view.ox) * perX - 0.5,
            (double(rows) - view.panY - view.sh) + (y - view.oy) * perY - 0.5};
}

void CanvasPointOf(const CTarnImageView& view, int rows, ImagePoint p, double& x, double& y) {
    const double perX = view.sw > 0 ? view.dw / view.sw : 1.0;
    const double perY = view.sh > 0 ? view.dh / view.sh : 1.0;
    // The inverse of ImagePointAt: add the half pixel back, then scale from source to screen.
    x = view.ox + (p.column + 0.5 - view.panX) * perX;
    y = view.oy + (p.row + 0.5 - (double(rows) - view.panY - view.sh)) * perY;
}

}  // namespace corvane
