/*
 * Turns stored samples into 8-bit grey. ModalityTransform maps a stored value through a table or
 * through slope and intercept. VoiOutput maps the result through a window onto 0–255, and
 * DisplayGrey rounds it and may invert it. GreyTable precomputes the grey of every sample up to a
 * cap so that Apply is a lookup. The remaining functions build windows from file texts, from
 * ranges and from "centre/width" text.
 */
#include "corvane/imaging/display_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "corvane/imaging/number_text.h"

namespace corvane {
namespace {

constexpr double kOutputRange = 255.0;
constexpr std::uint32_t kLargestTable = 65535;

// The first value of a multi-valued DS text.
std::optional<double> FirstNumber(const std::string& text) {
    return NumberOf(text.substr(0, text.find('\\')));
}

VoiFunction FunctionFromText(std::string text) {
    // Only the first value counts, and spaces are removed, so " SIGMOID" matches; any other text
    // means Linear.
    text = text.substr(0, text.find('\\'));
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    if (text == "LINEAR_EXACT") return VoiFunction::LinearExact;
    if (text == "SIGMOID") return VoiFunction::Sigmoid;
    return VoiFunction::Linear;
}

}  // namespace

bool VoiWindow::Usable() const {
    if (!std::isfinite(centre) || !std::isfinite(width)) return false;
    // Linear's ramp divides by width − 1. At width exactly 1 the two bounds meet and every value
    // takes a step, so the division is never reached. The other functions divide by width, which
    // only has to be above 0.
    return function == VoiFunction::Linear ? width >= 1.0 : width > 0.0;
}

double ModalityTransform::Apply(std::int64_t stored) const {
    if (lut && !lut->data.empty()) {
        const std::int64_t last = std::int64_t(lut->data.size()) - 1;
        // Samples below the first mapped value take the first entry, and those past the end take
        // the last: with firstMapped −1024, stored −2000 gives index 0.
        const std::int64_t index = std::clamp<std::int64_t>(stored - lut->firstMapped, 0, last);
        return double(lut->data[std::size_t(index)]);
    }
    return double(stored) * slope + intercept;
}

double VoiOutput(const VoiWindow& w, double x) {
    const double c = w.centre, width = w.width;
    switch (w.function) {
        case VoiFunction::Linear:
            if (x <= c - 0.5 - (width - 1.0) / 2.0) return 0.0;
            if (x > c - 0.5 + (width - 1.0) / 2.0) return kOutputRange;
            // With centre 40 and width 80, values at or below 0 give 0, values above 79 give 255,
            // and 40 gives ((40 − 39.5)/79 + 0.5) × 255 ≈ 129.1.
            return ((x - (c - 0.5)) / (width - 1.0) + 0.5) * kOutputRange;
        case VoiFunction::LinearExact:
            if (x <= c - width / 2.0) return 0.0;
            if (x > c + width / 2.0) return kOutputRange;
            return ((x - c) / width + 0.5) * kOutputRange;
        case VoiFunction::Sigmoid:
            return kOutputRange / (1.0 + std::exp(-4.0 * (x - c) / width));
    }
    return 0.0;
}

std::uint8_t DisplayGrey(const VoiWindow& window, double modalityValue, bool inverted) {
    const double y = std::clamp(VoiOutput(window, modalityValue), 0.0, kOutputRange);
    // The value is rounded half up after clamping, so 129.1 gives 129, or 126 when inverted.
    const auto grey = std::uint8_t(y + 0.5);
    return inverted ? std::uint8_t(255 - grey) : grey;
}

GreyTable::GreyTable(const ModalityTransform& modality, const VoiWindow& window, bool inverted,
                     StoredValues stored, std::uint32_t highest)
    : modality_(modality), window_(window), inverted_(inverted), stored_(stored) {
    // The table holds min(highest, 65535) + 1 entries, and every member Compute reads is set
    // before the body runs.
    levels_.resize(std::size_t(std::min(highest, kLargestTable)) + 1);
    for (std::size_t s = 0; s < levels_.size(); ++s) levels_[s] = Compute(std::uint32_t(s));
}

std::uint8_t GreyTable::Compute(std::uint32_t sample) const {
    // Padding is background, never part of the picture.
    if (stored_.zeroIsPadding && sample == 0) return 0;
    const double value = modality_.Apply(std::int64_t(sample) - stored_.shift);
    return DisplayGrey(window_, value, inverted_);
}

void GreyTable::Apply(const std::uint32_t* samples, std::size_t count, std::uint8_t* out) const {
    const std::uint8_t* levels = levels_.data();
    const std::size_t size = levels_.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t s = samples[i];
        // Samples beyond the table are computed one at a time, so their grey matches what the
        // table would hold.
        out[i] = s < size ? levels[s] : Compute(s);
    }
}

VoiWindow WindowOfRange(double low, double high) {
    // A range whose high is not above low, or that holds NaN, gets width 1. The range 0 to 100
    // gives centre 50 and width 100.
    if (!(high > low)) high = low + 1.0;
    return VoiWindow{(low + high) / 2.0, high - low, VoiFunction::LinearExact};
}

std::optional<VoiWindow> WindowFromTexts(const std::string& centre, const std::string& width,
                                         const std::string& function) {
    const std::optional<double> c = FirstNumber(centre), w = FirstNumber(width);
    if (!c || !w) return std::nullopt;
    const VoiWindow window{*c, *w, FunctionFromText(function)};
    if (!window.Usable()) return std::nullopt;
    return window;
}

std::optional<VoiWindow> WindowFromCentreWidth(const std::string& text) {
    // Reads text such as "40/80", with the centre before the first slash and the width after it.
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::optional<double> centre = NumberOf(text.substr(0, slash));
    const std::optional<double> width = NumberOf(text.substr(slash + 1));
    if (!centre || !width) return std::nullopt;
    const VoiWindow window{*centre, *width, VoiFunction::Linear};
    if (!window.Usable()) return std::nullopt;
    return window;
}

const std::array<WindowPreset, 5>& CtPresets() {
    // The presets are built once, on the first call, and shared by reference.
    static const std::array<WindowPreset, 5> presets{{{"Brain", 40, 80},
                                                      {"Subdural", 75, 215},
                                                      {"Lung", -600, 1500},
                                                      {"Bone", 400, 1800},
                                                      {"Abdomen", 40, 400}}};
    return presets;
}

}  // namespace corvane
