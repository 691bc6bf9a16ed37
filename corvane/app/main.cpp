#include <iostream>
#include <string>
#include <vector>

#include "app/scan_command.h"
#include "app/tarnbrook_app.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--scan") {
        // Headless: no window and no display.
        return corvane::RunScanCommand(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                       std::cerr);
    }
    return corvane::CTarnbrookApp().Run(argc, argv);
}
