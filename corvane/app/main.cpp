/*
 * Dispatches on the first command-line argument: help and version print and exit, while `--scan`
 * and the online commands run headless and return their exit status. Anything else starts the
 * windowed application with the untouched `argc` and `argv`.
 */
#include <iostream>
#include <string>
#include <vector>

#include "corvane/app/command_help.h"
#include "corvane/app/online_command.h"
#include "corvane/app/scan_command.h"
#include "corvane/app/tarnbrook_app.h"

int main(int argc, char** argv) {
    // With no arguments `first` is empty, matches no flag and so falls through to the window.
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        corvane::PrintHelp(std::cout);
        return 0;
    }
    if (first == "--version") {
        corvane::PrintVersion(std::cout);
        return 0;
    }
    if (first == "--scan") {
        // Headless: no window and no display.
        return corvane::RunScanCommand(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                       std::cerr);
    }
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (first == "--query") return corvane::RunQueryCommand(arguments, std::cout, std::cerr);
    if (first == "--retrieve") return corvane::RunRetrieveCommand(arguments, std::cout, std::cerr);
    if (first == "--send") return corvane::RunSendCommand(arguments, std::cout, std::cerr);
    return corvane::CTarnbrookApp().Run(argc, argv);
}
