/*
 * Parses multipart bodies as they arrive. BoundaryOf pulls the boundary from a Content-Type.
 * MultipartReader::Feed runs a state machine (Preamble, then Headers, Body, Headers and so on,
 * until Done) over a buffer of unconsumed bytes, calling the handlers as parts begin, stream and
 * end. Part headers are skipped, not parsed. A handler returning false, or a preamble or header
 * block over 64 KiB, leaves the reader Failed for good.
 */
#include "corvane/online/multipart.h"

#include <algorithm>
#include <cctype>

namespace corvane::online {
namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The longest header block a part may have.
constexpr std::size_t kMaxHeaders = 64 * 1024;

}  // namespace

std::optional<std::string> BoundaryOf(const std::string& contentType) {
    // Lowering keeps the length, so positions found in lower also index contentType, whose
    // original case the value keeps.
    const std::string lower = Lower(contentType);
    if (lower.rfind("multipart/", 0) != 0) return std::nullopt;
    std::size_t at = 0;
    while ((at = lower.find("boundary=", at)) != std::string::npos) {
        // A whole parameter name, not the tail of another one.
        if (at == 0 || lower[at - 1] == ';' || lower[at - 1] == ' ' || lower[at - 1] == '\t') break;
        ++at;
    }
    if (at == std::string::npos) return std::nullopt;
    // 9 is the length of "boundary=".
    std::string value = contentType.substr(at + 9);
    if (!value.empty() && value[0] == '"') {
        const std::size_t close = value.find('"', 1);
        if (close == std::string::npos) return std::nullopt;
        value = value.substr(1, close - 1);
    } else {
        value = value.substr(0, value.find_first_of("; \t"));
    }
    // A boundary longer than 70 characters, the most MIME allows, is refused.
    if (value.empty() || value.size() > 70) return std::nullopt;
    return value;
}

MultipartReader::MultipartReader(const std::string& boundary, Handlers handlers)
    : delimiter_("\r\n--" + boundary), handlers_(std::move(handlers)) {
    // The first delimiter may open the body without a line end before it.
    pending_ = "\r\n";
}

bool MultipartReader::Fail(const std::string& why) {
    state_ = State::Failed;
    error_ = why;
    return false;
}

bool MultipartReader::Feed(const char* data, std::size_t size) {
    if (state_ == State::Failed) return false;
    if (state_ == State::Done) return true;  // the epilogue is ignored
    pending_.append(data, size);
    for (;;) {
        switch (state_) {
            case State::Preamble: {
                const std::size_t at = pending_.find(delimiter_);
                if (at == std::string::npos) {
                    if (pending_.size() > kMaxHeaders) return Fail("no part begins in the answer");
                    return true;
                }
                pending_.erase(0, at + delimiter_.size());
                state_ = State::Headers;
                break;
            }
            case State::Headers: {
                if (pending_.size() < 2) return true;
                // Right after a delimiter, "--" marks the closing one, and anything after it is
                // epilogue.
                if (pending_.compare(0, 2, "--") == 0) {
                    state_ = State::Done;
                    pending_.clear();
                    return true;
                }
                // The delimiter's own line end begins the header block, so a part with no headers
                // ends the block at once with "\r\n\r\n".
                const std::size_t end = pending_.find("\r\n\r\n");
                if (end == std::string::npos) {
                    if (pending_.size() > kMaxHeaders) return Fail("a part's headers do not end");
                    return true;
                }
                pending_.erase(0, end + 4);
                state_ = State::Body;
                if (handlers_.partBegins && !handlers_.partBegins()) return Fail(std::string());
                break;
            }
            case State::Body: {
                const std::size_t at = pending_.find(delimiter_);
                if (at == std::string::npos) {
                    // Everything but what could be the start of a delimiter.
                    const std::size_t keep = std::min(pending_.size(), delimiter_.size() - 1);
                    const std::size_t give = pending_.size() - keep;
                    if (give > 0 && !handlers_.partBytes(pending_.data(), give)) {
                        return Fail(std::string());
                    }
                    pending_.erase(0, give);
                    return true;
                }
                // The line end before a delimiter belongs to the delimiter, not to the part's
                // bytes.
                if (at > 0 && !handlers_.partBytes(pending_.data(), at)) return Fail(std::string());
                pending_.erase(0, at + delimiter_.size());
                state_ = State::Headers;
                if (handlers_.partEnds && !handlers_.partEnds()) return Fail(std::string());
                break;
            }
            case State::Done:
            case State::Failed:
                return state_ == State::Done;
        }
    }
}

}  // namespace corvane::online
