#pragma once

#include <functional>

namespace corvane {

// Runs work(begin, end) over [0, count) in parts, one a processor, and
// returns when all are done; the calling thread takes the first part.
// Below minimumPart items a part, fewer parts: threads cost more than
// small work.
void SplitAcrossCores(int count, int minimumPart, const std::function<void(int, int)>& work);

}  // namespace corvane
