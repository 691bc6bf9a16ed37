#pragma once

#include <ostream>

namespace corvane {

// Corvane --help: the command lines and where Corvane keeps its files.
void PrintHelp(std::ostream& out);

// Corvane --version: the installed version, from the version file the
// window would read.
void PrintVersion(std::ostream& out);

}  // namespace corvane
