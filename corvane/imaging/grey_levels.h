#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane {

// Ways of computing the grey levels; every one gives the same bytes as the
// plain formula, the vector ones many pixels at a time.
enum class GreyLevelPath { Plain, Avx2, Avx512 };

// The paths this processor can run, plainest first.
std::vector<GreyLevelPath> SupportedGreyLevelPaths();

// The largest sample, compared as unsigned 32-bit integers; 0 when count is 0.
std::uint32_t MaximumSample(GreyLevelPath path, const std::uint32_t* samples, std::size_t count);

// out[i] = low 8 bits of trunc(255.0 x (double(samples[i]) / m)), in double
// precision with the division first; m is the maximum as single precision
// widened to double, and not 0.
void GreyLevels(GreyLevelPath path, const std::uint32_t* samples, std::size_t count, double m,
                std::uint8_t* out);

// The fastest supported path.
GreyLevelPath FastestGreyLevelPath();

}  // namespace corvane
