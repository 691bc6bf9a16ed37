#pragma once

#include <QPainter>
#include <vector>

#include "corvane/imaging/viewer_geometry.h"
#include "corvane/measure/measure_result.h"

namespace corvane {

// Draws an image's measurements where they lie in the picture as the view
// shows it, each with its label; the selected one stands out.
void DrawMeasurements(QPainter& painter, const CTarnImageView& view, int rows,
                      const std::vector<Measurement>& measurements, const ModalityImage& pixels,
                      int selected);

}  // namespace corvane
