#include "app/tarnbrook_app.h"

int main(int argc, char** argv) { return corvane::CTarnbrookApp().Run(argc, argv); }
