/*
 * Converts a series image into the values measurements read, and reads single pixels for the
 * probe. Grey samples are shifted by the series' sample shift and passed through the image's
 * modality transform. Where the series treats zero as padding, zero samples are marked and give no
 * value. Colour images keep their packed 0x00RRGGBB samples and carry no units.
 */
#include "corvane/measure/modality_image.h"

#include "corvane/catalogue/catalogue.h"

namespace corvane {
namespace {

// A sample's modality value; false for padding.
bool ModalityValue(const CTarnImageInfo& series, const ModalityTransform& modality,
                   std::uint32_t sample, double& value) {
    // The padding test comes before the transform, so padding never becomes a value.
    if (series.zeroIsPadding && sample == 0) return false;
    // The subtraction is done in signed 64 bits, so a shift larger than the sample goes negative
    // instead of wrapping.
    value = modality.Apply(std::int64_t(sample) - series.sampleShift);
    return true;
}

ProbeValue ColourProbe(std::uint32_t rgb) {
    // Unpacks the bytes: 0x302010 gives 48, 32 and 16.
    return ProbeValue{{double(rgb >> 16 & 0xFF), double(rgb >> 8 & 0xFF), double(rgb & 0xFF)}};
}

}  // namespace

ModalityImage ModalityImageOf(const CTarnImageInfo& series, int image) {
    ModalityImage out;
    const std::uint32_t* samples = series.Pixels(image);
    // An empty result with zero columns means Holds fails everywhere.
    if (image < 0 || image >= series.count || !samples) return out;
    out.columns = series.columns;
    out.rows = series.rows;
    out.units = series.valueUnits;
    out.calibration = series.calibration;
    // Multiplied in size_t so large images do not overflow int.
    const std::size_t count = std::size_t(out.columns) * std::size_t(out.rows);
    if (const std::uint32_t* colour = series.Colour(image)) {
        out.colour.assign(colour, colour + count);
        // Colour images clear their units, so ValueUnit shows "RGB" for them.
        out.units.clear();
        return out;
    }
    const ModalityTransform& modality = series.Display(image).modality;
    out.values.resize(count);
    // Padding is tracked only for grey images, one flag per pixel.
    out.padding.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        if (!ModalityValue(series, modality, samples[i], out.values[i])) out.padding[i] = 1;
    }
    return out;
}

std::optional<ProbeValue> ProbeAt(const ModalityImage& image, int column, int row) {
    if (!image.Holds(column, row)) return std::nullopt;
    // Row-major index, matching the layout of values, padding and colour.
    const std::size_t at = std::size_t(row) * std::size_t(image.columns) + std::size_t(column);
    if (image.Colour()) return ColourProbe(image.colour[at]);
    if (image.padding[at]) return std::nullopt;
    return ProbeValue{{image.values[at]}};
}

std::optional<ProbeValue> ProbeAt(const CTarnImageInfo& series, int image, int column, int row) {
    const std::uint32_t* samples = series.Pixels(image);
    // The same checks as ModalityImageOf plus bounds, reading one sample without converting the
    // whole image.
    if (image < 0 || image >= series.count || !samples || column < 0 || row < 0 ||
        column >= series.columns || row >= series.rows)
        return std::nullopt;
    const std::size_t at = std::size_t(row) * std::size_t(series.columns) + std::size_t(column);
    if (const std::uint32_t* colour = series.Colour(image)) return ColourProbe(colour[at]);
    double value = 0.0;
    if (!ModalityValue(series, series.Display(image).modality, samples[at], value))
        return std::nullopt;
    return ProbeValue{{value}};
}

std::string ProbeUnits(const CTarnImageInfo& series, int image) {
    return series.Colour(image) ? "RGB" : series.valueUnits;
}

}  // namespace corvane
