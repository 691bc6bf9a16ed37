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

// Where a label goes: where it wants to be, or moved down below the labels
// already placed that it would cover.
QRectF PlaceLabel(QRectF wanted, const std::vector<QRectF>& placed);

// Draws an image's measurements where they lie in the picture as the view
// shows it, each with its label; the selected one stands out. results
// keeps what the labels say between redraws.
void DrawMeasurements(QPainter& painter, const CTarnImageView& view, int rows,
                      const std::vector<Measurement>& measurements, const ModalityImage& pixels,
                      int selected, MeasureLabels& labels, MeasureCache& results);

}  // namespace corvane
