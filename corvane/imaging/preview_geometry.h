#pragma once

namespace corvane {

// Where the preview draws an image of rows x columns in a frame of
// frameWidth x frameHeight: fitted into a box 48 pixels narrower and lower
// than the frame and centred on the frame's size, measured from the canvas
// origin; the corner icon sits on the picture's top-left corner.
struct PreviewPlacement {
    float scale = 1.0f;
    int drawWidth = 0;
    int drawHeight = 0;
    int xOffset = 0;
    int yOffset = 0;
};

PreviewPlacement PlacePreview(int frameWidth, int frameHeight, int rows, int columns);

}  // namespace corvane
