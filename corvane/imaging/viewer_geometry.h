#pragma once

#include <vector>

#include "corvane/imaging/image_point.h"

namespace corvane {

// Zoom, pan and contrast of a viewer window, and what its last draw worked out.
struct CTarnImageView {
    double zoom = 1.0;
    double contrast = 1.0;
    float panX = 0.0f;  // top-left of the shown source window: x from the image's left,
    float panY = 0.0f;  // y from the image's bottom edge
    float panLimitX = 0.0f;
    float panLimitY = 0.0f;
    int recentre = 1;
    double scale = 1.0;          // source pixels per screen pixel
    float ox = 0.0f, oy = 0.0f;  // picture's top-left on the canvas
    float sw = 1.0f, sh = 1.0f;  // shown source size
    float dw = 0.0f, dh = 0.0f;  // drawn size
};

constexpr int kViewerMargin = 24;

// The image point under canvas point (x, y) of a view laid out for an image
// of rows rows, and back: the picture shows the source window the pan and
// zoom chose, pixel i covering i - 0.5 .. i + 0.5.
ImagePoint ImagePointAt(const CTarnImageView& view, int rows, double x, double y);
void CanvasPointOf(const CTarnImageView& view, int rows, ImagePoint p, double& x, double& y);

// Works out the picture's place for a client of cw x ch and an image of
// rows x columns, and settles the pan (recentred, or kept within its limits).
void LayOutViewer(CTarnImageView& view, int cw, int ch, int rows, int columns);

// The navigator's thumbnail height for its width of 192.
int NavigatorHeight(int rows, int columns);

// The visible-region marker on the navigator, canvas coordinates.
struct NavigatorMarker {
    float x = 0, y = 0, width = 0, height = 0;
};
NavigatorMarker MarkerOnNavigator(const CTarnImageView& view, int ch, int rows, int columns,
                                  int navigatorWidth, int navigatorHeight);

// A rectangle in screen pixels.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where the index-th viewer opens: the designed size where the screen's free
// area has room for it and kCascadeRoom steps (else as much of the area as
// leaves that room), each window a step right and down from the one before
// it, starting again at the area's top-left where a window would leave it.
constexpr int kCascadeRoom = 4;
ScreenRect CascadedViewer(const ScreenRect& available, int designedWidth, int designedHeight,
                          int index, int step);

// Where each of count viewers goes when they are tiled over the free area:
// a grid of as many columns as rows or one more (1 x 2, 2 x 2, 2 x 3 ...),
// left to right, top to bottom, each cell less the window frame's margins
// (left, top, right, bottom). Cells never get smaller than the minimum:
// what does not fit starts again at the area's top-left.
std::vector<ScreenRect> TiledViewers(const ScreenRect& available, int count, const int frame[4],
                                     int minimumWidth, int minimumHeight);

}  // namespace corvane
