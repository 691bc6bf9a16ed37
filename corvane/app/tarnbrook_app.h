#pragma once

namespace corvane {

// The application object: runs the main dialog modally; the program ends with it.
class CTarnbrookApp {
  public:
    int Run(int argc, char** argv);
};

}  // namespace corvane
