#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace corvane {

// Corvane --scan PATH... [--group-by KEYS] [--header N] [--bmp DIR]
// [--export-local]: reads the paths as a
// drop on the main window would, answers Yes to every question, and prints
// the catalogue as tab-separated lines. Answers the exit status.
// Series whose Series Instance UID is among incompleteSeries are marked
// incomplete (a retrieve did not bring them whole).
int RunScanCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                   const std::vector<std::string>& incompleteSeries = {});

}  // namespace corvane
