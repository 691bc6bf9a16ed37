#pragma once

#include <map>
#include <utility>
#include <vector>

#include "corvane/measure/measure_result.h"

namespace corvane {

// Results worked out once and kept for the redraws that follow: a region's
// statistics read every pixel inside it, and most measurements stay the
// same from one redraw to the next. The results belong to one image: the
// owner forgets them when it shows another; a new calibration of the image
// is noticed here.
class MeasureCache {
  public:
    const MeasureResult& Of(const ModalityImage& pixels, const Measurement& measurement);
    void Forget();

  private:
    using Key = std::pair<MeasureKind, std::vector<std::pair<double, double>>>;
    std::map<Key, MeasureResult> kept_;
    Calibration calibration_;
};

}  // namespace corvane
