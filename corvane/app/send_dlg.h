#pragma once

#include <vector>

#include "corvane/catalogue/catalogue.h"
#include "platform/core/prompts.h"

class QWidget;

namespace corvane {

// File > Send Series to Archive...: asks which archive (one set up in the
// Online Database, or AET@host:port), then sends the series' files there
// by C-STORE on a job, with progress and Cancel, and tells what it did.
void SendInteractively(const CTarnCatalog& catalogue, const std::vector<int>& series,
                       platform::Prompts& prompts, QWidget* parent);

}  // namespace corvane
