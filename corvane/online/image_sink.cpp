/*
 * Receives a retrieve's images to disk and watches the transfer. Stage makes and records a unique
 * staging file per incoming image, and Take or Drop ends its staging; the watch thread's TooLarge
 * and DiskNearlyFull look only at files still staged. Take hands each image to the shared
 * ImageAdmission and renames an admitted one after its SOP UID. CutReason::For bundles the checks
 * into the predicate that decides when to cut the connection, and records which check fired for
 * Sentence.
 */
#include "corvane/online/image_sink.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/dimse.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "corvane/online/cuttable_transport.h"

namespace corvane::online {
namespace {

namespace fs = std::filesystem;

// Images larger than this have their size looked at.
constexpr std::uint64_t kLookAtSize = std::uint64_t(64) << 20;

}  // namespace

ImageSink::ImageSink(std::string folder, ImageAdmission& admission,
                     const std::function<void()>& onImage, const platform::StopToken& stop)
    : folder_(std::move(folder)),
      admission_(admission),
      onImage_(onImage),
      stop_(stop),
      reserve_(DiskReserve(folder_)) {}

ImageSink::~ImageSink() {
    std::error_code error;
    // Files still staged here were neither taken nor dropped. The error code keeps removal from
    // throwing out of the destructor.
    for (const auto& staged : staging_) fs::remove(staged.first, error);
}

std::string ImageSink::Stage() {
    if (stop_.StopRequested()) {
        stopped_ = true;
        return {};
    }
    // The count grows even when staging is refused, so TooMany stays true once the limit is
    // passed.
    if (++arrivals_ > admission_.MostArrivals()) return {};
    std::string name = (fs::path(folder_) / "incoming-XXXXXX.part").string();
    // mkstemps fills in the XXXXXX and keeps the last 5 characters, ".part", as the suffix. The
    // descriptor is closed at once because only the file's name is handed on.
    const int fd = ::mkstemps(name.data(), 5);
    if (fd < 0) return {};
    ::close(fd);
    const std::lock_guard<std::mutex> lock(mutex_);
    staging_.emplace(name, std::nullopt);
    return name;
}

std::uint16_t ImageSink::Take(const std::string& staged) {
    // The file is unlisted first, so the watch thread stops sizing a file that is about to be
    // renamed or removed.
    StagingDone(staged);
    const FileIdentity identity = IdentityOfFile(staged);
    // Under takeMutex_, a second copy cannot remove the kept file while the first copy is still
    // being renamed.
    const std::lock_guard<std::mutex> lock(takeMutex_);
    const ImageAdmission::Verdict verdict = admission_.Judge(identity);
    std::error_code error;
    if (verdict == ImageAdmission::Verdict::Admit) {
        fs::rename(staged, fs::path(folder_) / (identity.sopUid + ".dcm"), error);
        if (!error) {
            ++stored_;
            if (onImage_) onImage_();
            return STATUS_Success;
        }
    }
    fs::remove(staged, error);
    if (verdict == ImageAdmission::Verdict::SentTwice) {
        // Which copy is the archive's cannot be told (anyone may use its AE
        // title): the one kept goes too, and the series lacks the image until
        // it is retrieved again.
        if (fs::remove(fs::path(folder_) / (identity.sopUid + ".dcm"), error)) --stored_;
    }
    // Success comes only for an admitted image that was renamed. A failed rename gives
    // OutOfResources, and a refusal gives CannotUnderstand.
    return verdict == ImageAdmission::Verdict::Admit ? STATUS_STORE_Refused_OutOfResources
                                                     : STATUS_STORE_Error_CannotUnderstand;
}

void ImageSink::Drop(const std::string& staged) {
    StagingDone(staged);
    std::error_code error;
    if (!staged.empty()) fs::remove(staged, error);
}

bool ImageSink::TooLarge() {
    std::map<std::string, std::optional<std::uint64_t>> staging;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The map is copied, so file sizes and headers are read without holding mutex_ against
        // Stage and Take.
        staging = staging_;
    }
    for (auto& [staged, limit] : staging) {
        std::error_code error;
        const std::uint64_t size = fs::file_size(staged, error);
        if (error || size < kLookAtSize) continue;
        if (!limit) {
            // By now the header has long arrived.
            limit = ImageByteLimit(IdentityOfFile(staged).declaredPixelBytes);
            const std::lock_guard<std::mutex> lock(mutex_);
            const auto still = staging_.find(staged);
            // The limit is stored back only while the file is still staged; a file taken meanwhile
            // is not added again.
            if (still != staging_.end()) still->second = limit;
        }
        if (size > *limit) return true;
    }
    return false;
}

bool ImageSink::DiskNearlyFull() const {
    return FreeBytes(folder_) < reserve_;
}

void ImageSink::StagingDone(const std::string& staged) {
    const std::lock_guard<std::mutex> lock(mutex_);
    staging_.erase(staged);
}

std::function<bool()> CutReason::For(ImageSink& sink, const platform::StopToken& stop) {
    return [this, &sink, &stop] {
        if (stop.StopRequested()) return true;
        // The disk first: it is the cheaper look, and the one that cannot wait.
        if (sink.DiskNearlyFull()) diskFull = true;
        // Once the disk is full, the costlier size check is skipped. Each flag, once set, stays
        // set.
        if (!diskFull && sink.TooLarge()) tooLarge = true;
        if (sink.TooMany()) tooMany = true;
        return tooLarge || tooMany || diskFull;
    };
}

std::string CutReason::Sentence(const OnlineNode& node) const {
    // When several checks fired, the disk is reported first, then size, then count.
    if (diskFull) return "The retrieve stopped: the disk is nearly full";
    if (tooLarge)
        return "The archive at " + node.Address() +
               " sent an image larger than its header declares; the retrieve stopped";
    if (tooMany) return TooManyImagesSentence(node.Address());
    return {};
}

std::string TooManyImagesSentence(const std::string& archiveAddress) {
    return "The archive at " + archiveAddress +
           " sent more images than were asked for; the retrieve stopped";
}

}  // namespace corvane::online
