#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

#include "dcmreader/dicom_content.h"
#include "dcmreader/dicomdir_records.h"

namespace dcmreader {

// Name of the helper program that parses files for the reader; it lives
// beside the program, or installed in "<prefix>/libexec/corvane".
constexpr const char* kHelperName = "corvane-dcmread";

// Reads a file in a helper process, so that a file that makes the parsing
// library abort, crash or hang costs only that helper: the answer is then an
// error text and the next file gets a fresh helper. Thread-safe: threads
// reading at the same time each get a helper of their own. A raised cancel
// flag stops the helper within about 100 ms.
DicomContent ReadIsolated(const std::string& path, const std::atomic<bool>* cancel = nullptr);

// Reads a DICOMDIR's records in a helper process, as ReadIsolated reads a
// file: a damaged index costs only the helper.
DicomdirContent ReadDicomdirIsolated(const std::string& path,
                                     const std::atomic<bool>* cancel = nullptr);

// Stops idle helpers beyond count: after a scan that read several files at
// once, the others would otherwise keep their memory until the program ends.
void KeepIdleHelpers(std::size_t count);

// Makes program the helper from the next file on (empty: the one beside the
// program).
void SetHelperProgram(const std::string& program);

// How long the helper may take over one file before it is stopped and the
// file reported as damaged (120 s unless set): that much processor time, or
// that long without using any. A loaded machine slows it without stopping it.
void SetHelperTimeLimit(std::chrono::milliseconds limit);

// The helper's side: answers requests on fd until it closes.
int ServeRequests(int fd);

}  // namespace dcmreader
