/*
 * Fits an image into the frame less 48 pixels each way, scaled by the larger of the two ratios in
 * single precision, then centres the drawn size.
 */
#include "corvane/imaging/preview_geometry.h"

#include <cmath>

namespace corvane {

PreviewPlacement PlacePreview(int frameWidth, int frameHeight, int rows, int columns) {
    PreviewPlacement p;
    const float ratioHeight = float(double(rows) / double(frameHeight - 48));
    const float ratioWidth = float(double(columns) / double(frameWidth - 48));
    p.scale = ratioWidth > ratioHeight ? ratioWidth : ratioHeight;
    // Rounded half up: 512 columns at scale 2 draw 256 wide.
    p.drawWidth = int(std::trunc(double(columns) / double(p.scale) + 0.5));
    p.drawHeight = int(std::trunc(double(rows) / double(p.scale) + 0.5));
    p.xOffset = (frameWidth - p.drawWidth) / 2;
    p.yOffset = (frameHeight - p.drawHeight) / 2;
    return p;
}

}  // namespace corvane
