#pragma once

#include <optional>
#include <string>
#include <vector>

#include "corvane/measure/measurement.h"
#include "corvane/measure/modality_image.h"

namespace corvane {

// What one measurement gives: its numbers in a fixed order (distance:
// length; angle: degrees; region: mean, standard deviation, minimum,
// maximum for each channel, then area and pixel count; probe: the value
// or R, G, B), their units and the calibration basis in words. error says
// why there are no numbers (a probe on padding or outside the image).
struct MeasureResult {
    MeasureKind kind = MeasureKind::Distance;
    std::vector<double> numbers;
    std::vector<std::string> units;
    std::string basis;
    std::string error;
};

MeasureResult Measure(const ModalityImage& image, const Measurement& measurement);

// A number as measurements print it: at most three decimals, no trailing zeros.
std::string MeasureNumber(double value);

// A probe's values as the viewer shows them: "-800 HU", "48 32 16 RGB".
std::string ProbeLabel(const std::vector<double>& values, const std::string& units);

// The label the viewer draws beside a measurement, one line each.
std::vector<std::string> MeasureLabel(const MeasureResult& result);

// The tab-separated fields after "measure": kind, numbers, units, basis.
std::vector<std::string> MeasureFields(const MeasureResult& result);

// A measurement as the command line writes it, in image pixel coordinates:
// distance:C1,R1,C2,R2  angle:C1,R1,C2,R2,C3,R3 (vertex in the middle)
// ellipse:CC,CR,RX,RY  rect:C1,R1,C2,R2  polygon:C1,R1,C2,R2,C3,R3...
// probe:C,R; a trailing @N names image N (from 0) instead of the first.
struct MeasureSpec {
    Measurement measurement;
    int image = 0;
};
std::optional<MeasureSpec> ParseMeasureSpec(const std::string& text);

}  // namespace corvane
