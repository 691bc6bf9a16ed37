#pragma once

#include <string>
#include <vector>

#include "corvane/measure/measure_result.h"

namespace corvane {

// One image's measurements as CSV: a header, then a row for each number:
// image (its number from 1), tool, quantity, value, unit, basis and the
// points in image coordinates ("column row" pairs separated by ';').
std::string MeasurementsCsv(int image, const std::vector<Measurement>& measurements,
                            const ModalityImage& pixels);

}  // namespace corvane
