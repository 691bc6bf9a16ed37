#include "corvane/measure/modality_image.h"

#include "corvane/catalogue/catalogue.h"

namespace corvane {

ModalityImage ModalityImageOf(const CTarnImageInfo& series, int image) {
    ModalityImage out;
    const std::uint32_t* samples = series.Pixels(image);
    if (image < 0 || image >= series.count || !samples) return out;
    out.columns = series.columns;
    out.rows = series.rows;
    out.units = series.valueUnits;
    out.calibration = series.calibration;
    const std::size_t count = std::size_t(out.columns) * std::size_t(out.rows);
    if (const std::uint32_t* colour = series.Colour(image)) {
        out.colour.assign(colour, colour + count);
        out.units.clear();
        return out;
    }
    const ModalityTransform& modality = series.Display(image).modality;
    out.values.resize(count);
    out.padding.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        if (series.signedPadding && samples[i] == 0) {
            out.padding[i] = 1;
            continue;
        }
        out.values[i] = modality.Apply(std::int64_t(samples[i]) - series.signedShift);
    }
    return out;
}

std::optional<ProbeValue> ProbeAt(const ModalityImage& image, int column, int row) {
    if (!image.Holds(column, row)) return std::nullopt;
    const std::size_t at = std::size_t(row) * std::size_t(image.columns) + std::size_t(column);
    if (image.Colour()) {
        const std::uint32_t rgb = image.colour[at];
        return ProbeValue{{double(rgb >> 16 & 0xFF), double(rgb >> 8 & 0xFF), double(rgb & 0xFF)}};
    }
    if (image.padding[at]) return std::nullopt;
    return ProbeValue{{image.values[at]}};
}

}  // namespace corvane
