/*
 * Decides which received images a retrieve keeps and bounds how many and how large they may be.
 * Judge sorts each image, MostArrivals caps arrivals, ImageByteLimit caps one file's size, and
 * RefusedSentence reports the refusals that Judge counted.
 */
#include "corvane/online/image_admission.h"

#include "corvane/online/archive.h"
#include "corvane/online/study_query.h"

namespace corvane::online {

ImageAdmission::ImageAdmission(std::string studyUid, std::string seriesUid,
                               const std::vector<std::string>& sopUids)
    : studyUid_(std::move(studyUid)),
      seriesUid_(std::move(seriesUid)),
      asked_(sopUids.begin(), sopUids.end()) {}

ImageAdmission::Verdict ImageAdmission::Judge(const FileIdentity& image) {
    Verdict verdict = Verdict::Admit;
    // An incomplete image, a UID unfit to name a file, or a study or series mismatch is NotAsked.
    // An empty asked_ lets any SOP UID of the series through.
    if (!image.complete || !IsSafeUid(image.sopUid) || image.studyUid != studyUid_ ||
        image.seriesUid != seriesUid_ || (!asked_.empty() && !asked_.count(image.sopUid))) {
        verdict = Verdict::NotAsked;
    } else if (!admitted_.insert(image.sopUid).second) {
        verdict = Verdict::SentTwice;
    }
    if (verdict != Verdict::Admit) ++refused_;
    return verdict;
}

std::size_t ImageAdmission::MostArrivals() const {
    constexpr std::size_t kSpare = 10;
    // Asking for 3 images allows 3 + 10 = 13 arrivals.
    return (asked_.empty() ? kMaxImagesInSeries : asked_.size()) + kSpare;
}

std::uint64_t ImageByteLimit(std::uint64_t declaredPixelBytes) {
    constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;
    if (declaredPixelBytes == 0) return std::uint64_t(4) << 30;
    // For example, 100 MiB declared gives 100 + 50 + 16 = 166 MiB.
    return declaredPixelBytes + declaredPixelBytes / 2 + 16 * kMiB;
}

std::string RefusedSentence(int refused) {
    if (refused == 1)
        return "1 image the archive sent was not asked for or came twice, and was not kept "
               "(of an image that came twice, neither copy)";
    return std::to_string(refused) +
           " images the archive sent were not asked for or came twice, and were not kept "
           "(of an image that came twice, neither copy)";
}

}  // namespace corvane::online
