#include "corvane/reformat/split_work.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace corvane {

void SplitAcrossCores(int count, int minimumPart, const std::function<void(int, int)>& work) {
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const int parts = std::max(1, std::min(cores, count / std::max(1, minimumPart)));
    const auto bounds = [&](int part) { return int(std::int64_t(count) * part / parts); };
    std::vector<std::thread> helpers;
    int done = parts;  // parts from here on run on this thread
    for (int part = 1; part < parts; ++part) {
        try {
            helpers.emplace_back(work, bounds(part), bounds(part + 1));
        } catch (const std::system_error&) {
            done = part;  // no more threads to be had: the rest here
            break;
        }
    }
    work(0, bounds(1));
    if (done < parts) work(bounds(done), count);
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace corvane
