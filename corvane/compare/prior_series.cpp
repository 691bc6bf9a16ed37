/*
 * Finds other series of the same patient for comparison. PriorSeriesOf makes two passes over the
 * set. The first finds the latest study date, in another study of that patient, that is earlier
 * than the current series' date. The second picks, among that date's series with the same
 * modality, the one whose shown name is fewest edits from the current one. PatientSeriesOf lists
 * the patient's series, with the current one first.
 */
#include "corvane/compare/prior_series.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "corvane/catalogue/patient_identity.h"

namespace corvane {
namespace {

std::string Folded(const std::string& text) {
    std::string folded;
    for (unsigned char c : text)
        if (std::isalnum(c)) folded += char(std::toupper(c));
    return folded;
}

// Edits between two names, letters and digits only, case aside.
std::size_t NameDistance(const std::string& a, const std::string& b) {
    const std::string x = Folded(a), y = Folded(b);
    std::vector<std::size_t> row(y.size() + 1);
    for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= x.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= y.size(); ++j) {
            const std::size_t above = row[j];
            // Levenshtein distance kept in one row: row[j] holds the cost of x's first i letters
            // against y's first j. "T1AX" and "T2AX" are 1 apart.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] != y[j - 1])});
            diagonal = above;
        }
    }
    return row[y.size()];
}

}  // namespace

int PriorSeriesOf(const CTarnImages& set, int current) {
    const CTarnImageInfo* now = set.At(current);
    if (!now || now->studyDate.empty()) return -1;
    // The latest study date before the current one, of this patient.
    std::string priorDate;
    for (int i = 0; i < set.Count(); ++i) {
        const CTarnImageInfo& s = *set.At(i);
        // Dates compare as text, which orders YYYYMMDD strings by time; series of the current
        // study are ignored.
        if (SamePatient(s.Patient(), now->Patient()) && s.studyUid != now->studyUid &&
            !s.studyDate.empty() && s.studyDate < now->studyDate && s.studyDate > priorDate)
            priorDate = s.studyDate;
    }
    if (priorDate.empty()) return -1;
    const std::string modality = SeriesModality(*now), name = ShownSeriesName(*now);
    int best = -1;
    std::size_t bestDistance = 0;
    for (int i = 0; i < set.Count(); ++i) {
        const CTarnImageInfo& s = *set.At(i);
        if (!SamePatient(s.Patient(), now->Patient()) || s.studyDate != priorDate ||
            s.studyUid == now->studyUid || SeriesModality(s) != modality)
            continue;
        const std::size_t distance = NameDistance(name, ShownSeriesName(s));
        // The strict less-than keeps the series earliest in the set on a tie.
        if (best < 0 || distance < bestDistance) best = i, bestDistance = distance;
    }
    return best;
}

std::vector<int> PatientSeriesOf(const CTarnImages& set, int current, int most) {
    std::vector<int> series;
    const CTarnImageInfo* now = set.At(current);
    if (!now || most <= 0) return series;
    series.push_back(current);
    // The loop stops once `most` indices are listed, the current one included.
    for (int i = 0; i < set.Count() && int(series.size()) < most; ++i)
        if (i != current && SamePatient(set.At(i)->Patient(), now->Patient())) series.push_back(i);
    return series;
}

}  // namespace corvane
