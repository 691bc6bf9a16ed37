#pragma once

#include <string>
#include <vector>

#include "corvane/imaging/image_point.h"

namespace corvane {

// Where the millimetres of a measurement come from, in the order a reader
// trusts them: a length the user gave, the patient plane (Pixel Spacing),
// the detector corrected by the magnification the file estimates, the
// detector itself, or no physical size at all.
enum class CalibrationBasis { Pixels, PixelSpacing, Detector, Magnified, UltrasoundRegion, User };

// A region of an ultrasound image whose pixels have a physical size:
// inclusive pixel bounds and millimetres per pixel across and down.
struct UltrasoundArea {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double column = 0.0, row = 0.0;
    bool Holds(ImagePoint p) const {
        return p.column >= x0 && p.column <= x1 && p.row >= y0 && p.row <= y1;
    }
};

// Millimetres per pixel along a row (from one column to the next) and down
// a column, and what they rest on. Pixels: both 1, and lengths are "px".
struct Calibration {
    CalibrationBasis basis = CalibrationBasis::Pixels;
    double column = 1.0;
    double row = 1.0;
    // An ultrasound image's regions in millimetres; they measure where the
    // image has no spacing of its own.
    std::vector<UltrasoundArea> ultrasound;
    bool Physical() const { return basis != CalibrationBasis::Pixels; }
    bool operator==(const Calibration& o) const {
        return basis == o.basis && column == o.column && row == o.row;
    }
};

// The file's texts for it: Pixel Spacing (the data set's, else the
// functional groups') and Imager Pixel Spacing (row spacing first, as the
// file stores them) and the Estimated Radiographic Magnification Factor.
struct CalibrationTexts {
    std::string pixelRow, pixelColumn;
    std::string imagerRow, imagerColumn;
    std::string magnification;
};

// Pixel Spacing when the file gives a usable one; else Imager Pixel
// Spacing, divided by a usable magnification factor (Magnified) or as it
// stands (Detector); else Pixels. Never Imager Pixel Spacing as patient
// millimetres.
Calibration CalibrationOf(const CalibrationTexts& texts);

// The regions of a Sequence of Ultrasound Regions as a file gives them:
// bounds, physical units codes and deltas. Only regions in centimetres on
// both axes (code 3) with positive deltas are kept, as millimetres.
struct UltrasoundRegionValues {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    unsigned unitsX = 0, unitsY = 0;
    double deltaX = 0, deltaY = 0;
};
std::vector<UltrasoundArea> UltrasoundAreas(const std::vector<UltrasoundRegionValues>& regions);

// What measures points: the image's own calibration where it has one
// (or the user's), else the ultrasound region that holds every point, else
// pixels.
Calibration CalibrationFor(const Calibration& image, const std::vector<ImagePoint>& points);

// The calibration after the user said that a line of the given length
// under current is trueMillimetres long: the same shape of pixel, scaled.
// current stays when either length is not a positive number.
Calibration UserCalibration(const Calibration& current, double currentLength,
                            double trueMillimetres);

// The basis in words, as measurements name it: "mm", "mm at detector",
// "mm (magnification corrected)", "calibrated" or "px".
std::string BasisWords(CalibrationBasis basis);
// "mm" or "px"; areas "mm²" or "px²".
std::string LengthUnit(const Calibration& calibration);
std::string AreaUnit(const Calibration& calibration);

}  // namespace corvane
