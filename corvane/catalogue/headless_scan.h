#pragma once

#include <functional>

#include "corvane/catalogue/catalogue.h"
#include "platform/core/job.h"
#include "platform/core/message_queue.h"
#include "platform/core/prompts.h"

namespace corvane {

// Sees each message of a headless run as it arrives, with the job (to stop it).
using HeadlessWatch = std::function<void(const platform::UserMessage&, platform::Job&)>;

// Runs the scan job (or, with scan false, the single-file job) on the
// catalogue's files without a window: a message queue stands in for the main
// window and takes each file over at once. Returns when the job has ended.
void RunHeadless(CTarnCatalog& catalogue, platform::Prompts& prompts, bool scan = true,
                 const HeadlessWatch& watch = {});

}  // namespace corvane
