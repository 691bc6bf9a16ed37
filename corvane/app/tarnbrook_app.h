#pragma once

namespace corvane {

// The application object: shows the main dialog; the program ends with it.
class CTarnbrookApp {
  public:
    int Run(int argc, char** argv);
};

}  // namespace corvane
