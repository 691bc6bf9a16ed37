/*
 * Turns one image's measurements into CSV text. Each measurement is measured again against the
 * image's pixels, and each number of its result becomes one row naming its quantity and unit.
 * Quantities gives the names in the order Measure fills the numbers, UnitOf picks the unit for the
 * number at an index, and Quoted escapes the text fields. A measurement that cannot be measured
 * gives a single "not measured" row instead. Every row ends in CRLF.
 */
#include "corvane/measure/measure_csv.h"

#include <sstream>

namespace corvane {
namespace {

// The names of a result's numbers, in their order.
std::vector<std::string> Quantities(const MeasureResult& r) {
    switch (r.kind) {
        case MeasureKind::Distance:
            return {"length"};
        case MeasureKind::Angle:
            return {"angle"};
        case MeasureKind::Probe:
            if (r.numbers.size() == 3) return {"R", "G", "B"};
            return {"value"};
        default: {
            std::vector<std::string> names;
            // Region numbers hold four statistics per channel, then area and pixel count: 14
            // numbers give (14 - 2) / 4 = 3 channels, 6 give 1, and fewer than 2 give none.
            const std::size_t channels = r.numbers.size() >= 2 ? (r.numbers.size() - 2) / 4 : 0;
            const char* channel[] = {"R ", "G ", "B "};
            for (std::size_t c = 0; c < channels; ++c) {
                // A single channel gets no prefix, so a grey region gives "mean" and a colour one
                // gives "R mean".
                const std::string prefix = channels == 1 ? "" : channel[c];
                for (const char* q : {"mean", "standard deviation", "minimum", "maximum"})
                    names.push_back(prefix + q);
            }
            names.push_back("area");
            names.push_back("pixel count");
            return names;
        }
    }
}

// Non-region kinds use their one unit for every number. For a region, the second-to-last number
// (area) takes units[1], the last (pixel count) has no unit, and the statistics take units[0].
// With count 6, index 4 gives the area unit and index 5 gives "".
std::string UnitOf(const MeasureResult& r, std::size_t index, std::size_t count) {
    if (!IsRegion(r.kind)) return r.units.empty() ? "" : r.units[0];
    if (index + 2 == count) return r.units.size() > 1 ? r.units[1] : "";
    if (index + 1 == count) return "";
    return r.units.empty() ? "" : r.units[0];
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    // Inner quotes are doubled, so a"b is written as "a""b".
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

}  // namespace

std::string MeasurementsCsv(int image, const std::vector<Measurement>& measurements,
                            const ModalityImage& pixels) {
    std::ostringstream csv;
    csv << "image,tool,quantity,value,unit,basis,points\r\n";
    for (const Measurement& m : measurements) {
        const MeasureResult r = Measure(pixels, m);
        std::string points;
        // Points are written "column row" and joined with ';', for example "10 20;30 40".
        for (const ImagePoint& p : m.points) {
            points +=
                (points.empty() ? "" : ";") + MeasureNumber(p.column) + " " + MeasureNumber(p.row);
        }
        if (!r.error.empty()) {
            // Why there is no value stands where its basis would.
            csv << image << ',' << KindName(m.kind) << ",\"not measured\",,," << Quoted(r.error)
                << ',' << Quoted(points) << "\r\n";
            continue;
        }
        const std::vector<std::string> names = Quantities(r);
        // Bounded by both sizes, so a number without a name is never written.
        for (std::size_t i = 0; i < r.numbers.size() && i < names.size(); ++i) {
            csv << image << ',' << KindName(m.kind) << ',' << Quoted(names[i]) << ','
                << MeasureNumber(r.numbers[i]) << ',' << Quoted(UnitOf(r, i, r.numbers.size()))
                << ',' << Quoted(r.basis) << ',' << Quoted(points) << "\r\n";
        }
    }
    return csv.str();
}

}  // namespace corvane
