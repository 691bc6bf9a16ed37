#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The VOI LUT Function of a window.
enum class VoiFunction { Linear, LinearExact, Sigmoid };

// A VOI window in the modality's units (Window Center and Window Width).
struct VoiWindow {
    double centre = 0.0;
    double width = 1.0;
    VoiFunction function = VoiFunction::Linear;

    // Finite, and as wide as its function needs (LINEAR at least 1, the
    // others above 0).
    bool Usable() const;
    bool operator==(const VoiWindow& other) const {
        return centre == other.centre && width == other.width && function == other.function;
    }
};

// A Modality LUT Sequence's table: stored values from firstMapped on index
// data; values outside take the first or last entry.
struct ModalityLut {
    std::int64_t firstMapped = 0;
    std::vector<std::uint16_t> data;
};

// Stored value to modality value: the table when the file gives one, else
// Rescale Slope and Intercept.
struct ModalityTransform {
    double slope = 1.0;
    double intercept = 0.0;
    std::shared_ptr<const ModalityLut> lut;

    double Apply(std::int64_t stored) const;
    bool operator==(const ModalityTransform& other) const {
        return slope == other.slope && intercept == other.intercept && lut == other.lut;
    }
};

// The VOI output for modality value x, 0.0 .. 255.0, by the function's
// formula in the standard.
double VoiOutput(const VoiWindow& window, double x);

// The displayed grey level: the output rounded, turned round for MONOCHROME1.
std::uint8_t DisplayGrey(const VoiWindow& window, double modalityValue, bool inverted);

// How catalogue samples relate to the file's stored values: signed series
// are shifted up, and once a file marks padding, 0 stands for it.
struct StoredValues {
    std::int64_t shift = 0;
    bool zeroIsPadding = false;
};

// Catalogue sample to grey level for one transform and window, worked out
// once into a table over the samples the series holds.
class GreyTable {
  public:
    // highest: the largest catalogue sample to expect; tables stop at 65535
    // and larger samples are worked out one by one.
    GreyTable(const ModalityTransform& modality, const VoiWindow& window, bool inverted,
              StoredValues stored, std::uint32_t highest);

    std::uint8_t Level(std::uint32_t sample) const {
        return sample < levels_.size() ? levels_[sample] : Compute(sample);
    }
    void Apply(const std::uint32_t* samples, std::size_t count, std::uint8_t* out) const;

  private:
    std::uint8_t Compute(std::uint32_t sample) const;

    ModalityTransform modality_;
    VoiWindow window_;
    bool inverted_;
    StoredValues stored_;
    std::vector<std::uint8_t> levels_;
};

// A window that shows the whole range low .. high of modality values.
VoiWindow WindowOfRange(double low, double high);

// The window of Window Center, Window Width and VOI LUT Function texts as a
// file gives them (the first of several values); none when they do not
// give a usable one.
std::optional<VoiWindow> WindowFromTexts(const std::string& centre, const std::string& width,
                                         const std::string& function);

// A LINEAR window written as "centre/width" (e.g. "-600/1500"); none when
// the text is not two numbers giving a usable window.
std::optional<VoiWindow> WindowFromCentreWidth(const std::string& text);

// The CT presets on keys 1 to 5, in the modality's units (Hounsfield).
struct WindowPreset {
    const char* name;
    double centre;
    double width;
};
const std::array<WindowPreset, 5>& CtPresets();

}  // namespace corvane
