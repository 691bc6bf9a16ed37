/*
 * Decides how many millimetres a pixel spans and what that figure rests on. The sources are the
 * file's spacing texts, its ultrasound regions, the points being measured, or a length the user
 * states. Each function returns a Calibration by value. BasisWords, LengthUnit and AreaUnit turn
 * one into the words a measurement shows.
 */
#include "corvane/imaging/calibration.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "corvane/imaging/number_text.h"

namespace corvane {
namespace {

// A spacing or factor as the file writes it: a positive number below
// limit, or nothing.
std::optional<double> Positive(const std::string& text, double limit) {
    const std::optional<double> value = NumberOf(text);
    // Zero, negative, unreadable, and values at or above the limit all give nothing.
    if (!value || *value <= 0 || *value >= limit) return std::nullopt;
    return value;
}

constexpr double kLargestSpacing = 1000.0;  // mm; more is no pixel of a patient

}  // namespace

Calibration CalibrationOf(const CalibrationTexts& texts) {
    const auto row = Positive(texts.pixelRow, kLargestSpacing);
    const auto column = Positive(texts.pixelColumn, kLargestSpacing);
    // The texts store row first, but a Calibration takes column then row.
    if (row && column) return {CalibrationBasis::PixelSpacing, *column, *row, {}};
    const auto imagerRow = Positive(texts.imagerRow, kLargestSpacing);
    const auto imagerColumn = Positive(texts.imagerColumn, kLargestSpacing);
    if (!imagerRow || !imagerColumn) return {};
    // Magnification factors lie near 1 (1.0 to about 2 in practice).
    if (const auto factor = Positive(texts.magnification, 10.0); factor && *factor >= 1.0) {
        // A factor from 1 up to below 10 divides the detector spacing: 0.2 mm at the detector with
        // factor 1.25 gives 0.16 mm. A factor below 1 falls through to Detector.
        return {CalibrationBasis::Magnified, *imagerColumn / *factor, *imagerRow / *factor, {}};
    }
    return {CalibrationBasis::Detector, *imagerColumn, *imagerRow, {}};
}

std::vector<UltrasoundArea> UltrasoundAreas(const std::vector<UltrasoundRegionValues>& regions) {
    constexpr unsigned kCentimetres = 3;
    std::vector<UltrasoundArea> areas;
    for (const UltrasoundRegionValues& r : regions) {
        const bool sized = r.unitsX == kCentimetres && r.unitsY == kCentimetres &&
                           std::isfinite(r.deltaX) && std::isfinite(r.deltaY) && r.deltaX > 0 &&
                           r.deltaY > 0 && r.deltaX < 100 && r.deltaY < 100 && r.x1 >= r.x0 &&
                           r.y1 >= r.y0;
        // Deltas are centimetres per pixel and are stored as millimetres: 0.02 cm gives 0.2 mm.
        // Other units, deltas of 100 cm or more, and reversed bounds are dropped.
        if (sized) areas.push_back({r.x0, r.y0, r.x1, r.y1, r.deltaX * 10.0, r.deltaY * 10.0});
    }
    return areas;
}

Calibration CalibrationFor(const Calibration& image, const std::vector<ImagePoint>& points) {
    // Any basis but Pixels, including UltrasoundRegion and User, is returned as it stands.
    // Otherwise the first area holding every point wins, and the result carries no areas.
    if (image.Physical() || points.empty()) return image;
    for (const UltrasoundArea& area : image.ultrasound) {
        bool all = true;
        for (const ImagePoint& p : points) all = all && area.Holds(p);
        if (all) return {CalibrationBasis::UltrasoundRegion, area.column, area.row, {}};
    }
    return image;
}

Calibration UserCalibration(const Calibration& current, double currentLength,
                            double trueMillimetres) {
    if (!(currentLength > 0) || !(trueMillimetres > 0) || !std::isfinite(trueMillimetres) ||
        !std::isfinite(currentLength))
        return current;
    // Both axes take the same factor: a 50 px line under Pixels (1, 1) said to be 25 mm gives 0.5
    // mm per pixel each way.
    const double scale = trueMillimetres / currentLength;
    return {CalibrationBasis::User, current.column * scale, current.row * scale, {}};
}

std::string BasisWords(CalibrationBasis basis) {
    switch (basis) {
        case CalibrationBasis::PixelSpacing:
            return "mm";
        case CalibrationBasis::Detector:
            return "mm at detector";
        case CalibrationBasis::Magnified:
            return "mm (magnification corrected)";
        case CalibrationBasis::UltrasoundRegion:
            return "ultrasound region";
        case CalibrationBasis::User:
            return "calibrated";
        case CalibrationBasis::Pixels:
            break;
    }
    return "px";
}

std::string LengthUnit(const Calibration& calibration) {
    return calibration.Physical() ? "mm" : "px";
}

std::string AreaUnit(const Calibration& calibration) {
    return calibration.Physical() ? "mm²" : "px²";
}

}  // namespace corvane
