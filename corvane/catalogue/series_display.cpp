/*
 * Turns a series' catalogue samples into images to show or save. Modality ranges come from the
 * samples with the series shift undone. StartingWindow takes the files' window or one over that
 * range. ShownImage picks between the scaled path and WindowedRenderer, which keeps one GreyTable
 * while its key stays the same. SaveAsShown writes what ShownImage returns, except for a scaled
 * grey image, which goes out through its raw samples.
 */
#include "corvane/catalogue/series_display.h"

#include <algorithm>
#include <cstring>

#include "corvane/export/bmp_export.h"
#include "corvane/export/xv_file.h"
#include "corvane/imaging/grey_bitmap.h"

namespace corvane {

std::string SuggestedBmpName(const CTarnImageInfo& series, std::optional<int> image) {
    std::string name = XvFolderName(series.patientName, series.patientId);
    const std::string number = ShownSeriesNumber(series);
    // A series with no shown number is named "series" instead.
    name += "_" + (number.empty() ? std::string("series") : XvFolderName(number));
    if (image) {
        std::string counted = std::to_string(*image + 1);
        // Example: image index 11 counts as "12" and is padded to "012"; numbers of three or more
        // digits stay as they are.
        if (counted.size() < 3) counted.insert(0, 3 - counted.size(), '0');
        name += "_" + counted;
    }
    return name + ".bmp";
}

StoredValues StoredValuesOf(const CTarnImageInfo& series) {
    return StoredValues{series.sampleShift, series.zeroIsPadding};
}

std::optional<ModalityRange> ImageModalityRange(const CTarnImageInfo& series, int image) {
    const StoredValues stored = StoredValuesOf(series);
    const std::size_t pixels = std::size_t(series.rows) * std::size_t(series.columns);
    const std::uint32_t* samples = series.Pixels(image);
    // A missing image or one with no pixels gives no range.
    if (!samples || pixels == 0) return std::nullopt;
    std::uint32_t low = UINT32_MAX, high = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint32_t v = samples[i];
        // Padding is not part of the picture's values.
        if (stored.zeroIsPadding && v == 0) continue;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // low stays above high only when every pixel was skipped as padding: low is then UINT32_MAX
    // and high 0.
    if (low > high) return std::nullopt;
    const ModalityTransform& modality = series.Display(image).modality;
    // Subtracting the shift gives back the file's stored value before the modality transform; the
    // min and max taken below keep low under high even if the transform reverses their order.
    const double a = modality.Apply(std::int64_t(low) - stored.shift);
    const double b = modality.Apply(std::int64_t(high) - stored.shift);
    return ModalityRange{std::min(a, b), std::max(a, b)};
}

ModalityRange SeriesModalityRange(const CTarnImageInfo& series) {
    bool any = false;
    ModalityRange range;
    for (int image = 0; image < series.count; ++image) {
        const std::optional<ModalityRange> one = ImageModalityRange(series, image);
        if (!one) continue;
        // The first image with a range sets both ends, and images without one are skipped; with no
        // such image the range stays 0 .. 0.
        range.low = any ? std::min(range.low, one->low) : one->low;
        range.high = any ? std::max(range.high, one->high) : one->high;
        any = true;
    }
    return range;
}

VoiWindow StartingWindow(const CTarnImageInfo& series) {
    // A window given by the files wins over one computed from the samples.
    if (series.fileWindow) return *series.fileWindow;
    const ModalityRange range = SeriesModalityRange(series);
    return WindowOfRange(range.low, range.high);
}

WindowedImage WindowedRenderer::Render(const CTarnImageInfo& series, int image,
                                       const VoiWindow& window) {
    WindowedImage shown;
    const std::uint32_t* samples = series.Pixels(image);
    if (!samples || image >= series.count) return shown;
    shown.rows = series.rows;
    shown.columns = series.columns;
    const std::size_t pixels = std::size_t(series.rows) * std::size_t(series.columns);
    // Colour images bypass the grey table and are copied as they are.
    if (const std::uint32_t* colour = series.Colour(image)) {
        shown.colour.assign(colour, colour + pixels);
        return shown;
    }
    const TableKey key{series.Display(image).modality, window, series.monochrome1,
                       StoredValuesOf(series)};
    // Each field of the key is compared, and any difference rebuilds the table, so stepping
    // through one series with one window builds it once.
    const bool same = key_ && key_->modality == key.modality && key_->window == key.window &&
                      key_->inverted == key.inverted && key_->stored.shift == key.stored.shift &&
                      key_->stored.zeroIsPadding == key.stored.zeroIsPadding;
    if (!same) {
        table_.emplace(key.modality, key.window, key.inverted, key.stored, UINT32_MAX);
        key_ = key;
    }
    shown.grey.resize(pixels);
    table_->Apply(samples, pixels, shown.grey.data());
    return shown;
}

WindowedImage ScaledImage(const CTarnImageInfo& series, int image) {
    WindowedImage shown;
    const std::uint32_t* samples = series.Pixels(image);
    if (!samples || image < 0 || image >= series.count) return shown;
    shown.rows = series.rows;
    shown.columns = series.columns;
    const std::size_t columns = std::size_t(series.columns);
    const std::size_t pixels = std::size_t(series.rows) * columns;
    if (const std::uint32_t* colour = series.Colour(image)) {
        shown.colour.assign(colour, colour + pixels);
        return shown;
    }
    // Rows are copied one at a time through Row(r), so shown.grey holds exactly columns bytes per
    // row.
    const GreyBitmap bitmap = MakeGreyBitmap(samples, series.rows, series.columns);
    shown.grey.resize(pixels);
    for (int r = 0; r < series.rows; ++r) {
        std::memcpy(shown.grey.data() + std::size_t(r) * columns, bitmap.Row(r), columns);
    }
    if (series.monochrome1) {
        // MONOCHROME1 is turned round: 0 becomes 255 and 255 becomes 0.
        for (std::uint8_t& g : shown.grey) g = std::uint8_t(255 - g);
    }
    return shown;
}

WindowedImage ShownImage(const CTarnImageInfo& series, int image, const DisplayChoice& choice,
                         WindowedRenderer& renderer) {
    if (image < 0 || image >= series.count) return {};
    return choice.mode == DisplayMode::Scaled
               ? ScaledImage(series, image)
               : renderer.Render(series, image,
                                 choice.window ? *choice.window : StartingWindow(series));
}

bool SaveAsShown(const CTarnImageInfo& series, int image, const DisplayChoice& choice,
                 WindowedRenderer& renderer, const std::string& path) {
    if (image < 0 || image >= series.count) return false;
    // A grey image scaled as the original design saves it: its own palette file.
    if (choice.mode == DisplayMode::Scaled && !series.monochrome1 && !series.Colour(image)) {
        return SaveGreyBmp(series.rows, series.columns, path, series.Pixels(image));
    }
    const WindowedImage shown = ShownImage(series, image, choice, renderer);
    // A colour result is saved as colour; otherwise its grey levels are saved.
    if (shown.IsColour())
        return SaveColourBmp(shown.rows, shown.columns, path, shown.colour.data());
    return SaveGreyLevelsBmp(shown.rows, shown.columns, path, shown.grey.data());
}

}  // namespace corvane
