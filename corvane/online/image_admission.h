#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "corvane/online/dataset_text.h"

namespace corvane::online {

// What a retrieve lets into the study's folder: images of the study and the
// series asked for, only the SOP Instance UIDs asked for when it asked for
// a list, and each of them once. The archive's UID names the file, so it
// must be a plain UID too.
class ImageAdmission {
  public:
    ImageAdmission(std::string studyUid, std::string seriesUid,
                   const std::vector<std::string>& sopUids);

    enum class Verdict { Admit, NotAsked, SentTwice };
    // Admitted images are remembered: the same UID again is SentTwice.
    Verdict Judge(const FileIdentity& image);
    int refused() const { return refused_; }
    // The most images a retrieve takes in before it stops: those asked for
    // (a series' most when it asked for the whole series), and a few more
    // should the archive send one twice.
    std::size_t MostArrivals() const;

  private:
    std::string studyUid_;
    std::string seriesUid_;
    std::set<std::string> asked_;  // empty: every image of the series
    std::set<std::string> admitted_;
    std::atomic<int> refused_{0};
};

// The most a received image may take on disk: what its header declares, a
// half again and 16 MiB for its other elements, or 4 GiB when it declares
// nothing.
std::uint64_t ImageByteLimit(std::uint64_t declaredPixelBytes);

// The sentence for images that were refused.
std::string RefusedSentence(int refused);

}  // namespace corvane::online
