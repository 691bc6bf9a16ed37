#include "corvane/measure/measure_cache.h"

namespace corvane {
namespace {

// A drag makes a new measurement a step: beyond this, start again.
constexpr std::size_t kMostKept = 1024;

}  // namespace

const MeasureResult& MeasureCache::Of(const ModalityImage& pixels, const Measurement& measurement) {
    if (!(pixels.calibration == calibration_) || kept_.size() >= kMostKept) {
        kept_.clear();
        calibration_ = pixels.calibration;
    }
    Key key{measurement.kind, {}};
    for (const ImagePoint& p : measurement.points) key.second.emplace_back(p.column, p.row);
    const auto found = kept_.find(key);
    if (found != kept_.end()) return found->second;
    return kept_.emplace(std::move(key), Measure(pixels, measurement)).first->second;
}

void MeasureCache::Forget() {
    kept_.clear();
}

}  // namespace corvane
