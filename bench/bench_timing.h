/*
 * Times a callable round by round with the steady clock and reports the median, so a few slow
 * rounds barely move the figure.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Needs at least one value; with four values, index 2 picks the upper of the two middle ones.
    return values[values.size() / 2];
}

// Median wall time in seconds of rounds calls of work(round).
template <typename Work>
double MedianSeconds(int rounds, Work work) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work(r);
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return Median(times);
}

}  // namespace bench
