#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace corvane {

// The save dialog's filter for movies.
constexpr const char* kMovieFilter = "MP4 movies (*.mp4)";

// How fast a cine runs: as a viewer plays a series.
constexpr int kCineFramesPerSecond = 15;
// The longest side of a movie's pictures; larger images are scaled down to
// it (players and H.264 levels stop about there).
constexpr int kMostMovieSide = 4096;

// An MP4 movie written a picture at a time: H.264 where the system's
// libavcodec has an encoder for it, else MPEG-4 Visual. Every picture is
// scaled to the first one's size (its sides made even). A movie that is not
// finished is removed.
class MovieFile {
  public:
    MovieFile();
    ~MovieFile();
    MovieFile(const MovieFile&) = delete;
    MovieFile& operator=(const MovieFile&) = delete;

    // Opens path for pictures of columns × rows at framesPerSecond; an error
    // text or empty.
    std::string Open(const std::string& path, int columns, int rows, int framesPerSecond);
    // One picture, rows of columns pixels: bytes of grey, or 0x00RRGGBB
    // words for colour; an error text or empty.
    std::string AddGrey(const std::uint8_t* grey, int columns, int rows);
    std::string AddColour(const std::uint32_t* colour, int columns, int rows);
    // Writes what the encoder holds back and closes the file; an error text
    // or empty.
    std::string Finish();

  private:
    struct Encoder;
    std::string Add(const std::uint8_t* data, int columns, int rows, bool colour);
    std::string Fail(const std::string& why);

    std::unique_ptr<Encoder> encoder_;
    std::string path_;
};

}  // namespace corvane
