#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "corvane/online/image_admission.h"
#include "corvane/online/online_node.h"
#include "platform/core/job.h"

namespace corvane::online {

// Takes the images a retrieve brings into its folder: each is received
// straight to a staging file of its own (never whole in memory), then kept
// under its SOP Instance UID when the admission lets it in, or removed; an
// image that comes twice is not kept at all. For C-MOVE it runs on the
// threads of the listener's associations, several at once, while the
// requesting one waits; TooLarge and DiskNearlyFull are asked from a watch
// thread.
class ImageSink {
  public:
    ImageSink(std::string folder, ImageAdmission& admission, const std::function<void()>& onImage,
              const platform::StopToken& stop);
    ~ImageSink();
    ImageSink(const ImageSink&) = delete;
    ImageSink& operator=(const ImageSink&) = delete;

    // A new staging file for the next image, or empty when it cannot be made
    // (or a stop was asked for).
    std::string Stage();
    // The C-STORE status for the image received into staged.
    std::uint16_t Take(const std::string& staged);
    // A receive that failed: its staging file goes.
    void Drop(const std::string& staged);

    // The image being received is larger than its header allows.
    bool TooLarge();
    // More images came than the admission takes in; no more are staged.
    bool TooMany() const { return arrivals_ > admission_.MostArrivals(); }
    bool DiskNearlyFull() const;

    int stored() const { return stored_; }
    bool stopped() const { return stopped_; }

  private:
    void StagingDone(const std::string& staged);

    std::string folder_;
    ImageAdmission& admission_;
    const std::function<void()>& onImage_;
    const platform::StopToken& stop_;
    const std::uint64_t reserve_;
    std::mutex mutex_;
    // The images being received, with what each one's header allows once
    // looked at: a header is read once, not again as its file grows.
    std::map<std::string, std::optional<std::uint64_t>> staging_;
    // Judging an image and keeping or removing its file is one step.
    std::mutex takeMutex_;
    std::atomic<int> stored_{0};
    std::atomic<std::size_t> arrivals_{0};
    std::atomic<bool> stopped_{false};
};

// Why a retrieve's connection was cut, once it was.
struct CutReason {
    std::atomic<bool> tooLarge{false};
    std::atomic<bool> tooMany{false};
    std::atomic<bool> diskFull{false};
    // Watches the sink: a stop, an image larger than it declares, more
    // images than asked for, a disk nearly full.
    std::function<bool()> For(ImageSink& sink, const platform::StopToken& stop);
    // Empty for a stop.
    std::string Sentence(const OnlineNode& node) const;
};

// The sentence for an archive that sent more images than were asked for.
std::string TooManyImagesSentence(const std::string& archiveAddress);

}  // namespace corvane::online
