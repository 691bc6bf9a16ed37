#pragma once

#include <string>

namespace corvane {

// Where the millimetres of a measurement come from, in the order a reader
// trusts them: a length the user gave, the patient plane (Pixel Spacing),
// the detector corrected by the magnification the file estimates, the
// detector itself, or no physical size at all.
enum class CalibrationBasis { Pixels, PixelSpacing, Detector, Magnified, User };

// Millimetres per pixel along a row (from one column to the next) and down
// a column, and what they rest on. Pixels: both 1, and lengths are "px".
struct Calibration {
    CalibrationBasis basis = CalibrationBasis::Pixels;
    double column = 1.0;
    double row = 1.0;
    bool Physical() const { return basis != CalibrationBasis::Pixels; }
    bool operator==(const Calibration& o) const {
        return basis == o.basis && column == o.column && row == o.row;
    }
};

// The file's texts for it: Pixel Spacing and Imager Pixel Spacing (row
// spacing first, as the file stores them) and the Estimated Radiographic
// Magnification Factor.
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
