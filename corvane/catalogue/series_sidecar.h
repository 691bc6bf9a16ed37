#pragma once

#include <string>

#include "corvane/catalogue/catalogue.h"
#include "corvane/export/xv_sidecar.h"

namespace corvane {

// What a series keeps beside its local database file: its lists' texts,
// display values and header (non-blank rows).
XvSidecar SidecarOfSeries(const CTarnImageInfo& series, const std::string& sex);

// Gives a series read back from a local database file what its sidecar
// kept: its names, calibration, and display values and places only when
// there is one for every image.
void ApplySidecar(const XvSidecar& sidecar, CTarnImageInfo& series);

// The sidecar's header value of a tag; empty when it has none.
std::string SidecarHeaderValue(const XvSidecar& sidecar, tags::Tag tag);

}  // namespace corvane
