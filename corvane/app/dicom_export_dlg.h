#pragma once

#include <string>
#include <vector>

#include "corvane/catalogue/catalogue.h"
#include "platform/core/prompts.h"

class QWidget;

namespace corvane {

constexpr const char* kDeidentifyQuestion =
    "De-identify the copies?\n\n"
    "Yes removes names, dates, identifiers and private data and replaces the UIDs, as the "
    "DICOM Basic Application Level Confidentiality Profile asks. No copies the files as "
    "they are.";

// File > Export DICOM...: asks for a folder and whether to de-identify, then
// copies the series' files there with a DICOMDIR on a job, with progress and
// Cancel, and tells what it did. Answers the folder chosen; empty when the
// person cancelled the picker.
std::string ExportDicomInteractively(const CTarnCatalog& catalogue, const std::vector<int>& series,
                                     platform::Prompts& prompts, QWidget* parent,
                                     const std::string& startFolder);

}  // namespace corvane
