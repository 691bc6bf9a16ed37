#pragma once

#include "catalogue/catalogue.h"
#include "core/prompts.h"

namespace corvane {

// Runs the scan worker (or, with scan false, the single-file worker) on the
// catalogue's files without a window: a message queue stands in for the main
// window and takes each file over at once. Returns when the worker has ended.
void RunHeadless(CTarnCatalog& catalogue, platform::Prompts& prompts, bool scan = true);

}  // namespace corvane
