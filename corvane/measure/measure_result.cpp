/*
 * Measures one measurement against an image's modality values and turns results into text: viewer
 * labels, tab-separated fields and formatted numbers. Measure picks the calibration for the
 * measurement's extent and fills numbers and units in a fixed order for each kind. Where nothing
 * can be measured, it sets error instead. MeasureLabel, MeasureFields and the CSV writer read that
 * same order back. ParseMeasureSpec reads the command-line form into a Measurement and an image
 * index.
 */
#include "corvane/measure/measure_result.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "corvane/imaging/number_text.h"
#include "corvane/measure/region_stats.h"

namespace corvane {
namespace {

// Colour images report "RGB" as the value unit, whatever units the image holds.
std::string ValueUnit(const ModalityImage& image) {
    return image.Colour() ? "RGB" : image.units;
}

}  // namespace

MeasureResult Measure(const ModalityImage& image, const Measurement& m) {
    MeasureResult result;
    result.kind = m.kind;
    // The calibration is chosen for the points that bound the measurement, so an ellipse is judged
    // by its box corners rather than by its centre and one corner.
    const Calibration calibration = CalibrationFor(image.calibration, Extent(m));
    result.basis = BasisWords(calibration.basis);
    const auto& p = m.points;
    switch (m.kind) {
        case MeasureKind::Distance:
            // With the wrong number of points, numbers stay empty while units are still set.
            if (p.size() == 2) result.numbers = {DistanceOf(p[0], p[1], calibration)};
            result.units = {LengthUnit(calibration)};
            break;
        case MeasureKind::Angle:
            if (p.size() == 3) result.numbers = {AngleOf(p[0], p[1], p[2], calibration)};
            result.units = {"degrees"};
            break;
        case MeasureKind::Probe: {
            result.units = {ValueUnit(image)};
            // The point is rounded to the nearest pixel. With no point, -1 makes ProbeAt fail, and
            // Holds then gives "outside the image".
            const int c = int(std::lround(p.empty() ? -1 : p[0].column));
            const int r = int(std::lround(p.empty() ? -1 : p[0].row));
            if (const auto value = ProbeAt(image, c, r)) {
                result.numbers = value->values;
            } else {
                // ProbeAt fails both outside the image and on padding, so Holds tells the two
                // cases apart.
                result.error = image.Holds(c, r) ? "padding" : "outside the image";
            }
            break;
        }
        default: {
            const RegionStats stats = StatsOf(image, m);
            // Four numbers per channel in this order, then area and pixel count last, which
            // Quantities, UnitOf and MeasureLabel all count on.
            for (const ChannelStats& s : stats.channels) {
                result.numbers.insert(result.numbers.end(),
                                      {s.mean, s.deviation, s.minimum, s.maximum});
            }
            result.numbers.push_back(stats.area);
            result.numbers.push_back(double(stats.pixels));
            result.units = {ValueUnit(image), AreaUnit(calibration)};
            // The numbers are still filled when no pixel counted, but the error set here is what
            // the label, fields and CSV show.
            if (stats.pixels == 0)
                result.error =
                    stats.padding > 0 ? "only padding inside" : "no pixel of the image inside";
            break;
        }
    }
    // A rescale (or a calibration) past what a number holds gives no value
    // at all rather than inf or nan.
    if (result.error.empty() && !std::all_of(result.numbers.begin(), result.numbers.end(),
                                             [](double v) { return std::isfinite(v); })) {
        // Clearing the numbers keeps the label and CSV on the error path.
        result.numbers.clear();
        result.error = "out of range (the image's rescale or calibration overflows)";
    }
    return result;
}

std::string MeasureNumber(double value) {
    char text[64];
    // Past a trillion, six significant digits and an exponent: a fixed
    // form would run to hundreds of digits.
    if (!(std::fabs(value) < 1e12)) {
        std::snprintf(text, sizeof text, "%.6g", value);
        return text;
    }
    // "%.3f" always writes a decimal point, so stripping zeros stops there. For example, 12.500
    // gives "12.5", 100.000 gives "100", and -0.0004 gives "-0.000", which becomes "-0" and then
    // "0".
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

std::string ProbeLabel(const std::vector<double>& values, const std::string& units) {
    std::string line;
    // Values are separated by one space, and the units follow only when non-empty.
    for (double v : values) line += (line.empty() ? "" : " ") + MeasureNumber(v);
    return line + (units.empty() ? "" : " " + units);
}

namespace {

// A unit with what its millimetres rest on, said once: "mm", "mm at
// detector", "mm² (magnification corrected)", "cm (ultrasound region)".
std::string UnitWithBasis(const std::string& unit, const std::string& basis) {
    // A plain "mm" or "px" basis adds nothing. Otherwise, when the unit starts with the basis's
    // first word, only the rest is appended: unit "mm" with basis "mm at detector" gives "mm at
    // detector". When it does not, the basis goes in parentheses.
    if (basis.empty() || basis == "mm" || basis == "px" || unit.empty()) return unit;
    const std::string word = basis.substr(0, basis.find(' '));
    if (word != basis && unit.rfind(word, 0) == 0) return unit + basis.substr(word.size());
    return unit + " (" + basis + ")";
}

}  // namespace

std::vector<std::string> MeasureLabel(const MeasureResult& r) {
    auto withUnit = [](double value, const std::string& unit) {
        return MeasureNumber(value) + (unit.empty() ? "" : " " + unit);
    };
    // An error replaces every line of the label.
    if (!r.error.empty()) return {r.error};
    switch (r.kind) {
        case MeasureKind::Distance:
            return {withUnit(r.numbers.at(0), UnitWithBasis(r.units[0], r.basis))};
        case MeasureKind::Angle:
            // Degrees do not depend on the calibration basis, so no basis is shown.
            return {MeasureNumber(r.numbers.at(0)) + "°"};
        case MeasureKind::Probe:
            return {ProbeLabel(r.numbers, r.units[0])};
        default: {
            std::vector<std::string> lines;
            // The same channel count as the CSV: four statistics each, before area and pixel
            // count.
            const std::size_t channels = (r.numbers.size() - 2) / 4;
            const char* names[] = {"R ", "G ", "B "};
            for (std::size_t c = 0; c < channels; ++c) {
                const double* s = &r.numbers[c * 4];
                const std::string unit =
                    channels == 1 && !r.units[0].empty() ? " " + r.units[0] : "";
                lines.push_back(std::string(channels == 1 ? "" : names[c]) + "Mean " +
                                MeasureNumber(s[0]) + " SD " + MeasureNumber(s[1]) + unit);
                lines.push_back(std::string(channels == 1 ? "" : names[c]) + "Min " +
                                MeasureNumber(s[2]) + " Max " + MeasureNumber(s[3]));
            }
            // The area carries its unit and basis, followed by the pixel count in parentheses.
            lines.push_back(
                "Area " +
                withUnit(r.numbers[r.numbers.size() - 2], UnitWithBasis(r.units[1], r.basis)) +
                " (" + MeasureNumber(r.numbers.back()) + " px)");
            return lines;
        }
    }
}

std::vector<std::string> MeasureFields(const MeasureResult& r) {
    // All three region kinds share the one kind field "region".
    std::vector<std::string> fields{IsRegion(r.kind) ? "region" : KindName(r.kind)};
    if (!r.error.empty()) {
        fields.push_back(r.error);
        return fields;
    }
    for (double v : r.numbers) fields.push_back(MeasureNumber(v));
    // Units follow the numbers, then the basis, so a reader counts the numbers by kind.
    fields.insert(fields.end(), r.units.begin(), r.units.end());
    fields.push_back(r.basis);
    return fields;
}

std::optional<MeasureSpec> ParseMeasureSpec(const std::string& text) {
    // The kind is everything before the first colon.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string kind = text.substr(0, colon);
    std::string rest = text.substr(colon + 1);
    MeasureSpec spec;
    // A trailing "@N" counts images from 1 and is stored as N - 1. For example, "probe:10,20@3"
    // gives image 2. strtol must end exactly at the end of the text, and N must be 1 to 100000.
    if (const std::size_t at = rest.find('@'); at != std::string::npos) {
        char* end = nullptr;
        const long image = std::strtol(rest.c_str() + at + 1, &end, 10);
        // Counted from 1, as the viewer ("60/120") and the CSV count them.
        if (at + 1 == rest.size() || *end != '\0' || image < 1 || image > 100000)
            return std::nullopt;
        spec.image = int(image) - 1;
        rest.resize(at);
    }
    // A trailing comma is rejected because getline would drop the empty last item without notice.
    if (rest.empty() || rest.back() == ',') return std::nullopt;
    std::vector<double> n;
    std::stringstream list(rest);
    for (std::string item; std::getline(list, item, ',');) {
        const std::optional<double> value = NumberOf(item);
        // Coordinates beyond ±1e6 reject the whole spec.
        if (!value || std::fabs(*value) > 1e6) return std::nullopt;
        n.push_back(*value);
    }
    std::vector<ImagePoint> pairs;
    // Numbers are paired as column and row. Every kind below checks for an even count, so no
    // number is left over.
    for (std::size_t i = 0; i + 1 < n.size(); i += 2) pairs.push_back({n[i], n[i + 1]});
    Measurement& m = spec.measurement;
    if (kind == "distance" && n.size() == 4) {
        m = {MeasureKind::Distance, pairs};
    } else if (kind == "angle" && n.size() == 6) {
        m = {MeasureKind::Angle, pairs};
    } else if (kind == "ellipse" && n.size() == 4 && n[2] > 0 && n[3] > 0) {
        // The command line gives centre and radii, which are stored as centre and box corner. For
        // example, "ellipse:50,40,10,5" gives points (50,40) and (60,45).
        m = {MeasureKind::Ellipse, {{n[0], n[1]}, {n[0] + n[2], n[1] + n[3]}}};
    } else if (kind == "rect" && n.size() == 4) {
        m = {MeasureKind::Rectangle, pairs};
    } else if (kind == "polygon" && n.size() >= 6 && n.size() % 2 == 0) {
        m = {MeasureKind::Polygon, pairs};
    } else if (kind == "probe" && n.size() == 2) {
        m = {MeasureKind::Probe, pairs};
    } else {
        return std::nullopt;
    }
    return spec;
}

}  // namespace corvane
