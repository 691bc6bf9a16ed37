#pragma once

#include <vector>

#include "corvane/catalogue/catalogue.h"

namespace corvane {

// The series to compare series `current` with: of the same patient's most
// recent study dated before the current one, the series of the same
// modality whose name is nearest the current series' (its protocol, else
// its description). -1 when there is no earlier study or no such series.
int PriorSeriesOf(const CTarnImages& set, int current);

// The series of the same patient as series `current`, current first, then
// in the set's order, at most `most`.
std::vector<int> PatientSeriesOf(const CTarnImages& set, int current, int most);

}  // namespace corvane
