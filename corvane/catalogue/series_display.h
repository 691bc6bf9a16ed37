#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvane/catalogue/catalogue.h"
#include "corvane/imaging/display_window.h"

namespace corvane {

// How images are shown: each scaled by its own largest sample, or through
// the DICOM pipeline (modality values, a VOI window, MONOCHROME1, colour).
enum class DisplayMode { Scaled, DicomWindow };

// The mode, and for the DICOM window a chosen window (none: the series'
// starting window).
struct DisplayChoice {
    DisplayMode mode = DisplayMode::Scaled;
    std::optional<VoiWindow> window;
};

// How the series' catalogue samples relate to its files' stored values.
StoredValues StoredValuesOf(const CTarnImageInfo& series);

// The lowest and highest modality values of every image of the series.
struct ModalityRange {
    double low = 0.0;
    double high = 0.0;
};
ModalityRange SeriesModalityRange(const CTarnImageInfo& series);
// The same of image i, padding left out; none where it is all padding.
std::optional<ModalityRange> ImageModalityRange(const CTarnImageInfo& series, int image);

// The window a series is first shown through: the one its files give,
// else one over the series' whole range. The same for every image.
VoiWindow StartingWindow(const CTarnImageInfo& series);

// One image as the DICOM window shows it: a grey level a pixel, or its
// colour for colour images; first row on top.
struct WindowedImage {
    int rows = 0;
    int columns = 0;
    std::vector<std::uint8_t> grey;
    std::vector<std::uint32_t> colour;  // 0x00RRGGBB; empty for grey images
    bool IsColour() const { return !colour.empty(); }
};

// One image as the scaled display shows it: a grey image by its own
// largest sample (the largest white), MONOCHROME1 turned round so that it
// is not a negative; a colour image in its colour. Empty when the image does
// not exist. The caller holds the records lock.
WindowedImage ScaledImage(const CTarnImageInfo& series, int image);

// Shows images through windows, keeping its grey table while the window,
// the image's transform and the series' shift stay the same (a cine of a
// CT series builds it once).
class WindowedRenderer {
  public:
    // Empty when the image does not exist. The caller holds the records lock.
    WindowedImage Render(const CTarnImageInfo& series, int image, const VoiWindow& window);

  private:
    struct TableKey {
        ModalityTransform modality;
        VoiWindow window;
        bool inverted = false;
        StoredValues stored;
    };
    std::optional<TableKey> key_;
    std::optional<GreyTable> table_;
};

// The name a save offers for an image of the series, or for the whole
// series (no image): "Doe^Jane_4_012.bmp" (image 12 counted from 1),
// "Doe^Jane_4.bmp"; safe as a file name.
std::string SuggestedBmpName(const CTarnImageInfo& series, std::optional<int> image);

// Image i as the display shows it: scaled by its own maximum, or through
// the choice's window (the series' own where it names none). Empty when the
// image does not exist. The caller holds the records lock.
WindowedImage ShownImage(const CTarnImageInfo& series, int image, const DisplayChoice& choice,
                         WindowedRenderer& renderer);

// Writes image i as the display shows it: the 8-bit grey BMP of the scaled
// display, or the windowed grey (24-bit colour for colour images). False
// when the image does not exist or the file cannot be fully written. The
// caller holds the records lock.
bool SaveAsShown(const CTarnImageInfo& series, int image, const DisplayChoice& choice,
                 WindowedRenderer& renderer, const std::string& path);

}  // namespace corvane
