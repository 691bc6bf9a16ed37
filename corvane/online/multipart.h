#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace corvane::online {

// The boundary of a multipart Content-Type ("multipart/related;
// type=...; boundary=XYZ" gives XYZ, quoted or not); nothing when the type
// is not multipart or names no boundary.
std::optional<std::string> BoundaryOf(const std::string& contentType);

// Splits a multipart body as it arrives, in pieces of any size, into its
// parts' bytes. Holds back at most one delimiter's length, so a part of any
// size streams through.
class MultipartReader {
  public:
    struct Handlers {
        std::function<bool()> partBegins;                         // false stops
        std::function<bool(const char*, std::size_t)> partBytes;  // false stops
        std::function<bool()> partEnds;                           // false stops
    };

    MultipartReader(const std::string& boundary, Handlers handlers);

    // False when a handler stopped or the body is not multipart.
    bool Feed(const char* data, std::size_t size);
    // Whether the closing delimiter came; error() tells what was wrong
    // otherwise.
    bool Finished() const { return state_ == State::Done; }
    const std::string& error() const { return error_; }

  private:
    enum class State { Preamble, Headers, Body, Done, Failed };

    bool Fail(const std::string& why);

    std::string delimiter_;  // "\r\n--boundary"
    Handlers handlers_;
    State state_ = State::Preamble;
    std::string pending_;
    std::string error_;
};

}  // namespace corvane::online
