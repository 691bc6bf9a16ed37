#pragma once

#include <optional>
#include <string>
#include <vector>

#include "corvane/catalogue/catalogue.h"

namespace corvane {

// The series list's rows as series indices: the series of one patient (a
// patients index), or of all, by study date, then series number (as a
// number where it is one), then part; series alike stay in the order they
// were read.
std::vector<int> SeriesListOrder(const CatalogueRecords& records,
                                 std::optional<int> patient = std::nullopt);

// A DICOM date (YYYYMMDD) as a reader writes it, YYYY-MM-DD; other texts as
// they are.
std::string ShownDate(const std::string& date);

}  // namespace corvane
