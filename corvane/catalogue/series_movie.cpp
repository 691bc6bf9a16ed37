/*
 * Renders each image of a series with the chosen display settings through one shared renderer and
 * appends it to a movie file. The movie is opened lazily on the first picture that has a size, so
 * that picture fixes the frame size. Before every image the loop checks for a stop and for free
 * disk space, and it returns the text of the first step that fails.
 */
#include "corvane/catalogue/series_movie.h"

#include <filesystem>
#include <optional>

#include "corvane/export/movie_file.h"

namespace corvane {
namespace {

// A movie of noise barely compresses: it stops before it would leave the
// disk with less than this.
constexpr std::uintmax_t kDiskReserve = std::uintmax_t(256) << 20;

// Queries the folder the file goes into; if that query fails it answers false, and writing goes
// on.
bool DiskNearlyFull(const std::string& path) {
    std::error_code error;
    const std::filesystem::space_info space =
        std::filesystem::space(std::filesystem::absolute(path).parent_path(), error);
    return !error && space.available < kDiskReserve;
}

}  // namespace

std::string SaveSeriesMovie(const CTarnImageInfo& series, const DisplayChoice& choice,
                            const std::string& path, const std::function<void()>& onImage,
                            const platform::StopToken& stop) {
    DisplayChoice shown = choice;
    // The starting window is picked once, so every frame shares one window.
    if (shown.mode == DisplayMode::DicomWindow && !shown.window)
        shown.window = StartingWindow(series);
    WindowedRenderer renderer;
    std::optional<MovieFile> movie;
    for (int i = 0; i < series.count; ++i) {
        if (stop.StopRequested()) return kMovieStopped;
        if (DiskNearlyFull(path)) return "The disk is nearly full: no movie was written";
        const WindowedImage picture = ShownImage(series, i, shown, renderer);
        // Empty pictures are skipped and never open the movie.
        if (picture.rows == 0 || picture.columns == 0) continue;
        if (!movie) {
            movie.emplace();
            const std::string opened =
                movie->Open(path, picture.columns, picture.rows, kCineFramesPerSecond);
            if (!opened.empty()) return opened;
        }
        const std::string added =
            picture.IsColour()
                ? movie->AddColour(picture.colour.data(), picture.columns, picture.rows)
                : movie->AddGrey(picture.grey.data(), picture.columns, picture.rows);
        if (!added.empty()) return added;
        if (onImage) onImage();
    }
    if (!movie) return "The series has no image to show";
    return movie->Finish();
}

}  // namespace corvane
