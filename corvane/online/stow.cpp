/*
 * Stores files in a DICOMweb archive by STOW-RS, one HTTP POST per file. Each file is streamed
 * from disk through a PartBody, which yields the multipart head, the file bytes and the closing
 * delimiter in turn, as the HTTP layer asks for them. The archive's status, together with the
 * failure reason found in its JSON answer, decides whether a file counts as sent, fails alone, or
 * ends the whole send.
 */
#include "corvane/online/stow.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>

#include "corvane/online/web_access.h"
#include "platform/net/http_post.h"

namespace corvane::online {
namespace {

// A boundary no DICOM file is likely to hold.
std::string NewBoundary() {
    std::random_device random;
    char text[40];
    // Three 32-bit random values as hex: "corvane-" plus 24 digits is 32 characters, which fits
    // the 40-byte buffer.
    std::snprintf(text, sizeof text, "corvane-%08x%08x%08x", random(), random(), random());
    return text;
}

// The failure reason (0008,1197) of the first failed image of a STOW-RS
// answer, as "0xA700"; empty when it names none.
std::string FailureReason(const std::string& body) {
    const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
    // A body that is not a JSON object, or that names no failed image, gives an empty array and so
    // an empty reason.
    const QJsonArray failed = answer["00081198"].toObject()["Value"].toArray();
    if (failed.isEmpty()) return {};
    const QJsonArray reason = failed.first().toObject()["00081197"].toObject()["Value"].toArray();
    // A failed image without a readable reason still counts as a failure, named "unknown".
    if (reason.isEmpty()) return "unknown";
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", unsigned(reason.first().toInt()));
    return text;
}

// The bytes of one multipart/related body: the part's head, the file, the
// closing delimiter, read as the transfer asks for them.
class PartBody {
  public:
    PartBody(const std::string& file, const std::string& boundary)
        : head_("--" + boundary + "\r\nContent-Type: application/dicom\r\n\r\n"),
          tail_("\r\n--" + boundary + "--\r\n"),
          file_(std::fopen(file.c_str(), "rb"), std::fclose) {
        std::error_code error;
        fileSize_ = std::filesystem::file_size(file, error);
        // A file whose size cannot be read is treated as not opened.
        if (error) file_.reset();
    }
    bool opened() const { return file_ != nullptr; }
    // The exact byte count of the body, known before the stream starts.
    std::uint64_t size() const { return head_.size() + fileSize_ + tail_.size(); }

    // Each call continues where the last one stopped: head, then file, then tail, each tracked by
    // its own counter. Example: head 60, file 1000, tail 40, room 512: the calls return 512 (60 +
    // 452), 512, 76 (36 + 40) and then 0.
    long Fill(char* buffer, std::size_t room) {
        std::size_t given = Copy(head_, headDone_, buffer, room);
        // When the room is smaller than the rest of the head, only head bytes are given this time.
        if (headDone_ < head_.size()) return long(given);
        if (fileDone_ < fileSize_ && given < room) {
            const std::size_t want =
                std::size_t(std::min<std::uint64_t>(room - given, fileSize_ - fileDone_));
            const std::size_t got = std::fread(buffer + given, 1, want, file_.get());
            // Reading nothing before the file's known size is reached gives -1, an error to the
            // stream.
            if (got == 0) return -1;  // the file shrank or cannot be read
            fileDone_ += got;
            given += got;
        }
        if (fileDone_ < fileSize_) return long(given);
        // Once everything has been given, Copy yields 0, so the call returns 0, the end of the
        // body.
        return long(given + Copy(tail_, tailDone_, buffer + given, room - given));
    }

  private:
    static std::size_t Copy(const std::string& text, std::size_t& done, char* buffer,
                            std::size_t room) {
        const std::size_t n = std::min(room, text.size() - done);
        text.copy(buffer, n, done);
        done += n;
        return n;
    }

    std::string head_, tail_;
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file_;
    std::uint64_t fileSize_ = 0, fileDone_ = 0;
    std::size_t headDone_ = 0, tailDone_ = 0;
};

}  // namespace

void StowFiles(const OnlineNode& node, const std::vector<std::string>& files,
               const std::function<void()>& onFile, const platform::StopToken& stop,
               int timeoutSeconds, SendOutcome& outcome) {
    // One boundary serves every request of this send.
    const std::string boundary = NewBoundary();
    const std::string type = "multipart/related; type=\"application/dicom\"; boundary=" + boundary;
    for (const std::string& file : files) {
        if (stop.StopRequested()) {
            outcome.stopped = true;
            return;
        }
        PartBody body(file, boundary);
        if (!body.opened()) {
            // A file that cannot be read fails alone, and onFile is skipped for it.
            outcome.failures.push_back({file, "Cannot be read: not sent"});
            continue;
        }
        const platform::HttpPostAnswer answer = platform::HttpPostStream(
            node.url + "/studies", type, "application/dicom+json", CredentialsOf(node), body.size(),
            [&body](char* buffer, std::size_t room) { return body.Fill(buffer, room); },
            stop.Flag(), timeoutSeconds);
        // A stop during the request ends the send without counting this file either way.
        if (stop.StopRequested()) {
            outcome.stopped = true;
            return;
        }
        const std::string reason = FailureReason(answer.body);
        if (answer.ok && reason.empty()) {
            ++outcome.sent;  // 202 without a failed image: stored with warnings
        } else if (answer.status == 404 || answer.status == 405 || answer.status == 501) {
            outcome.error = "The archive at " + node.Address() +
                            " does not take images by STOW-RS (HTTP status " +
                            std::to_string(answer.status) + ")";
            return;
        } else if (answer.status >= 400 && answer.status != 401 && answer.status != 403) {
            outcome.failures.push_back(
                {file, "refused by the archive (HTTP status " + std::to_string(answer.status) +
                           (reason.empty() ? "" : ", failure reason " + reason) + ")"});
        } else if (answer.ok) {
            outcome.failures.push_back(
                {file, "refused by the archive (failure reason " + reason + ")"});
        } else {
            // Everything left ends the send with WebProblem's sentence: 401, 403, no answer, a
            // time-out, or any other status that is not ok.
            outcome.error = WebProblem(node, answer.status, answer.timedOut, answer.error, "send");
            return;
        }
        if (onFile) onFile();
    }
}

}  // namespace corvane::online
