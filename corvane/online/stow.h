#pragma once

#include <functional>
#include <string>
#include <vector>

#include "corvane/online/online_node.h"
#include "corvane/online/send.h"
#include "platform/core/job.h"

namespace corvane::online {

// Stores the DICOM files in a DICOMweb archive by STOW-RS, one request a
// file (each as it is, streamed from disk), adding to outcome: a file the
// archive refuses is a failure with its reason; an archive that cannot be
// reached, refuses us or takes no STOW-RS ends the send with a sentence.
// onFile runs after each file; a stop ends the send between files.
void StowFiles(const OnlineNode& node, const std::vector<std::string>& files,
               const std::function<void()>& onFile, const platform::StopToken& stop,
               int timeoutSeconds, SendOutcome& outcome);

}  // namespace corvane::online
