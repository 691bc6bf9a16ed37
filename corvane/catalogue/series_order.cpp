/*
 * Orders the series list's rows and formats dates for it. SeriesListOrder keeps the indices of the
 * chosen patient's series, or of all series when no valid patient index is given. It then stably
 * sorts them by study date, a series number compared as a number where it parses as one, and part.
 */
#include "corvane/catalogue/series_order.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace corvane {
namespace {

// A series number for ordering: numbers before texts, numbers by value.
std::tuple<int, long, std::string> NumberKey(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The whole text must parse: "12" gives (0, 12, ""), while "12a" or "" gives (1, 0, text). So
    // "2" sorts before "10", and both sort before any text.
    const bool number = !text.empty() && end && *end == '\0';
    return number ? std::make_tuple(0, value, std::string()) : std::make_tuple(1, 0L, text);
}

}  // namespace

std::vector<int> SeriesListOrder(const CatalogueRecords& records, std::optional<int> patient) {
    std::vector<int> rows;
    // A missing or out-of-range patient index keeps every series.
    const CTarnPatient* chosen = patient && *patient >= 0 && *patient < int(records.patients.size())
                                     ? &records.patients[std::size_t(*patient)]
                                     : nullptr;
    for (int i = 0; i < records.series.Count(); ++i) {
        if (chosen && !SamePatient(records.series.At(i)->Patient(), chosen->Identity())) continue;
        rows.push_back(i);
    }
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const CTarnImageInfo& x = *records.series.At(a);
        const CTarnImageInfo& y = *records.series.At(b);
        return std::make_tuple(x.studyDate, NumberKey(x.seriesNumber), x.part) <
               std::make_tuple(y.studyDate, NumberKey(y.seriesNumber), y.part);
    });
    return rows;
}

std::string ShownDate(const std::string& date) {
    const bool digits =
        date.size() == 8 && date.find_first_not_of("0123456789") == std::string::npos;
    // Only exactly eight digits are split, as ABCD-EF-GH; any other text comes back unchanged.
    return digits ? date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2) : date;
}

}  // namespace corvane
