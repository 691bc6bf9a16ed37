#pragma once

#include <QHash>
#include <QImage>
#include <QPainter>
#include <vector>

#include "corvane/imaging/viewer_geometry.h"
#include "corvane/measure/measure_cache.h"
#include "corvane/measure/measure_result.h"

namespace corvane {

// Labels drawn once and kept: laying out text costs more than the rest of
// a redraw, and most labels stay the same from one redraw to the next.
class MeasureLabels {
  public:
    const QImage& Of(const std::vector<std::string>& lines);

  private:
    QHash<QString, QImage> drawn_;
};

// Draws an image's measurements where they lie in the picture as the view
// shows it, each with its label; the selected one stands out. results
// keeps what the labels say between redraws.
void DrawMeasurements(QPainter& painter, const CTarnImageView& view, int rows,
                      const std::vector<Measurement>& measurements, const ModalityImage& pixels,
                      int selected, MeasureLabels& labels, MeasureCache& results);

}  // namespace corvane
