#pragma once

#include <functional>
#include <string>
#include <vector>

#include "corvane/online/online_node.h"
#include "platform/core/job.h"

namespace corvane::online {

// A file the archive did not take, and why.
struct SendFailure {
    std::string file, why;
};

struct SendOutcome {
    int sent = 0;  // files the archive stored (warnings included)
    std::vector<SendFailure> failures;
    std::string error;     // why the send could not start, or broke off
    bool stopped = false;  // a stop ended it before the last file
};

// Most kinds of file (SOP class and transfer syntax) one send may hold:
// an association carries at most 128 presentation contexts.
constexpr std::size_t kMostKindsInASend = 128;

// Sends the DICOM files to the archive: over one association (C-STORE, as
// the node's calling AE title), each in its own transfer syntax or in
// another uncompressed one the archive prefers; or to a DICOMweb archive by
// STOW-RS, each as it is. onFile runs after each file; a stop ends the send
// between files.
SendOutcome SendFiles(const OnlineNode& node, const std::vector<std::string>& files,
                      const std::function<void()>& onFile, const platform::StopToken& stop,
                      int timeoutSeconds = 30);

}  // namespace corvane::online
