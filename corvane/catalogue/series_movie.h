#pragma once

#include <functional>
#include <string>

#include "corvane/catalogue/catalogue.h"
#include "corvane/catalogue/series_display.h"
#include "platform/core/job.h"

namespace corvane {

// What SaveSeriesMovie answers after a stop.
constexpr const char* kMovieStopped = "Stopped: no movie was written";

// Writes the series' images in their order, as the display shows them
// (choice; the series' own window where it names none), as an MP4 movie at
// the cine's rate: the cine a viewer plays, as a file to hand on. onImage
// runs after each picture; a stop ends it and the movie goes. An error text
// or empty. The caller holds the records lock.
std::string SaveSeriesMovie(const CTarnImageInfo& series, const DisplayChoice& choice,
                            const std::string& path, const std::function<void()>& onImage = {},
                            const platform::StopToken& stop = platform::StopToken());

}  // namespace corvane
