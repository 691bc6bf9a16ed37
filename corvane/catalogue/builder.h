#pragma once

#include <atomic>
#include <string>

#include "catalogue/catalogue.h"

namespace corvane {

// The stop request of the scan and export workers: set by a cancel, cleared
// when the stopped worker's end message has been handled.
extern std::atomic<int> g_bAbortWorker;

constexpr const char* kAnswerLocked = "locked";
// Files passed over without a word: DICOMDIR and the programs' version file.
constexpr const char* kAnswerDicomdir = "DICOMDIR";

// Reads files[current] into the catalogue. Answers "locked" while the previous
// file's result is not taken over, "DICOMDIR" for an index file, an error
// text, or empty when the file was handled.
std::string ReadCurrentFile(CTarnCatalog& catalogue);

// The question a scan asks about a file it could not read, and the reader's
// answer back out of it.
std::string ContinueQuestion(const std::string& path, const std::string& answer);
std::string AnswerOfQuestion(const std::string& question);

// Worker procedures; the argument is the catalogue (borrowed).
unsigned ScanThreadProc(void* catalogue);
unsigned OpenThreadProc(void* catalogue);

}  // namespace corvane
