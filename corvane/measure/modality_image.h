#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvane/imaging/calibration.h"

namespace corvane {

class CTarnImageInfo;

// One image's pixels as measurements read them: modality values (after
// Rescale or the Modality LUT) for grey images, with the pixels that are
// padding marked; 0x00RRGGBB for colour images.
struct ModalityImage {
    int columns = 0;
    int rows = 0;
    std::vector<double> values;         // grey: columns x rows, row by row
    std::vector<std::uint8_t> padding;  // grey: 1 where the pixel is padding
    std::vector<std::uint32_t> colour;  // colour images instead of values
    std::string units;                  // "HU", "mm2/s"...; empty for none
    Calibration calibration;

    bool Colour() const { return !colour.empty(); }
    bool Holds(int column, int row) const {
        return column >= 0 && row >= 0 && column < columns && row < rows;
    }
};

// Image i of the series; empty (no columns) when it has no such image.
ModalityImage ModalityImageOf(const CTarnImageInfo& series, int image);

// What the probe shows at a pixel: its value(s), or none outside the image
// and on padding.
struct ProbeValue {
    std::vector<double> values;  // one for grey, R, G, B for colour
};
std::optional<ProbeValue> ProbeAt(const ModalityImage& image, int column, int row);
// The same read from image i of the series itself, for one pixel (the value
// under the pointer) without converting the whole image.
std::optional<ProbeValue> ProbeAt(const CTarnImageInfo& series, int image, int column, int row);
// The units a probe of the series shows: "RGB" for colour, else the values' units.
std::string ProbeUnits(const CTarnImageInfo& series, int image);

}  // namespace corvane
