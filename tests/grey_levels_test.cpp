/*
 * Checks the grey-level conversion on each path SupportedGreyLevelPaths lists, and the padded rows
 * MakeGreyBitmap builds, against a double-precision reference. EdgeMaxima and EdgeSamples pick
 * inputs where truncation can move a sample into a neighbouring level. Each parametrised test
 * first asks MaximumSample for the maximum, then passes GreyLevels that maximum already rounded
 * through float, the same rounding Reference applies. The random test repeats this on generated
 * images whose lengths and maxima change round by round.
 */
#include "corvane/imaging/grey_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "corvane/imaging/grey_bitmap.h"

using namespace corvane;

namespace {

// The conversion exactly as its rule reads.
std::uint8_t Reference(std::uint32_t v, std::uint32_t maximum) {
    // Rounding the maximum through float first is what makes maxima above 2^24 differ from exact
    // division: 16777219 becomes 16777220, so the maximum itself maps to 254, while 16777217
    // becomes 16777216 and maps to 255.
    const double m = double(float(maximum));
    // The quotient is truncated, not rounded: with maximum 4095 a sample of 2048 gives 127.53 and
    // so 127. Samples here never exceed the maximum, so the result stays below 256 and fits the
    // byte.
    return std::uint8_t(std::int32_t(255.0 * (double(v) / m)));
}

// Gives each path its test-name suffix; the Plain case breaks out to the final return, which also
// names any value the switch does not list.
std::string PathName(GreyLevelPath path) {
    switch (path) {
        case GreyLevelPath::Avx512:
            return "Avx512";
        case GreyLevelPath::Avx2:
            return "Avx2";
        case GreyLevelPath::Plain:
            break;
    }
    return "Plain";
}

// The maxima where rounding is most likely to differ: every power of two and
// its neighbours, the values around single precision's limit, and the rule's
// own examples.
std::vector<std::uint32_t> EdgeMaxima() {
    // Values that the loop adds again, such as 255 and 4095, only repeat a check. No zero maximum
    // is listed, so neither EdgeSamples nor Reference ever divides by zero.
    std::vector<std::uint32_t> maxima{1, 2, 3, 255, 4095, 16777217u, 16777219u, 0xFFFFFFFFu};
    for (int k = 1; k < 32; ++k) {
        // k stops at 31 so the shift stays inside 32 bits; for k = 31, p + 1 is 2147483649.
        const std::uint32_t p = std::uint32_t(1) << k;
        maxima.insert(maxima.end(), {p - 1, p, p + 1});
    }
    return maxima;
}

// Samples on and beside every grey level's lower edge, the maximum first so
// that vector lanes and the tail both see edge values.
std::vector<std::uint32_t> EdgeSamples(std::uint32_t maximum) {
    // maximum - 1 and the top-bit value are clamped further down, so for maximum 1 the list starts
    // 1, 0, 1, 0, 0, 1.
    std::vector<std::uint32_t> samples{maximum, 0, 1, maximum - 1, maximum / 2, 0x80000000u};
    for (std::uint64_t level = 1; level < 256; ++level) {
        // Ceiling of level * maximum / 255, the smallest sample whose exact quotient reaches the
        // level; 64-bit arithmetic keeps 255 * 0xFFFFFFFF from overflowing. For maximum 4095 and
        // level 1 the edge is 17, and the samples 16, 17 and 18 straddle it.
        const std::uint64_t edge = (level * maximum + 254) / 255;
        for (std::uint64_t v : {edge - 1, edge, edge + 1}) samples.push_back(std::uint32_t(v));
    }
    samples.push_back(7);  // an odd count leaves a tail for the scalar code
    // Clamping keeps every sample at or below the maximum, so MaximumSample must return exactly
    // the maximum, and an edge + 1 beyond the top collapses onto it.
    for (std::uint32_t& v : samples) v = std::min(v, maximum);
    return samples;
}

class GreyLevelPaths : public ::testing::TestWithParam<GreyLevelPath> {};

TEST_P(GreyLevelPaths, MatchTheFormulaOnEdgeValues) {
    for (const std::uint32_t maximum : EdgeMaxima()) {
        const std::vector<std::uint32_t> samples = EdgeSamples(maximum);
        ASSERT_EQ(MaximumSample(GetParam(), samples.data(), samples.size()), maximum);
        std::vector<std::uint8_t> out(samples.size());
        // GreyLevels receives the float-rounded maximum as a double, exactly the divisor Reference
        // uses.
        GreyLevels(GetParam(), samples.data(), samples.size(), double(float(maximum)), out.data());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            ASSERT_EQ(out[i], Reference(samples[i], maximum))
                << "sample " << samples[i] << " of maximum " << maximum;
        }
    }
}

TEST_P(GreyLevelPaths, MatchTheFormulaOnRandomImages) {
    std::mt19937 random(20261213);
    for (int round = 0; round < 40; ++round) {
        const std::uint32_t maximum =
            std::uniform_int_distribution<std::uint32_t>(1, 0xFFFFFFFFu)(random) >> (round % 32);
        std::uniform_int_distribution<std::uint32_t> sample(0, std::max(maximum, 1u));
        // Lengths 1000 to 1039 leave many different remainders, so vector tails of many sizes are
        // exercised.
        std::vector<std::uint32_t> samples(1000 + round);
        for (std::uint32_t& v : samples) v = sample(random);
        const std::uint32_t found = MaximumSample(GetParam(), samples.data(), samples.size());
        ASSERT_EQ(found, *std::max_element(samples.begin(), samples.end()));
        // An all-zero image has no maximum to divide by, so its conversion is skipped.
        if (found == 0) continue;
        std::vector<std::uint8_t> out(samples.size());
        GreyLevels(GetParam(), samples.data(), samples.size(), double(float(found)), out.data());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            ASSERT_EQ(out[i], Reference(samples[i], found)) << "sample " << samples[i];
        }
    }
}

// Runs both tests once for each entry of SupportedGreyLevelPaths, named by PathName so a failure
// shows its path.
INSTANTIATE_TEST_SUITE_P(Supported, GreyLevelPaths, ::testing::ValuesIn(SupportedGreyLevelPaths()),
                         [](const auto& info) { return PathName(info.param); });

TEST(GreyBitmapRows, EveryWidthMatchesTheFormulaWithZeroPadding) {
    std::mt19937 random(7);
    for (int columns = 1; columns <= 40; ++columns) {
        const int rows = 3;
        std::vector<std::uint32_t> samples(std::size_t(rows) * columns);
        for (std::uint32_t& v : samples) v = random() % 5000;
        const std::uint32_t maximum = *std::max_element(samples.begin(), samples.end());
        const GreyBitmap bitmap = MakeGreyBitmap(samples.data(), rows, columns);
        for (int r = 0; r < rows; ++r) {
            // Walks the whole stride, so the padding bytes after the last column are checked to be
            // zero; widths 1 to 40 cover every amount of padding.
            for (int c = 0; c < bitmap.stride; ++c) {
                const std::uint8_t expected =
                    c < columns ? Reference(samples[std::size_t(r) * columns + c], maximum) : 0;
                ASSERT_EQ(bitmap.Row(r)[c], expected) << columns << " columns, row " << r;
            }
        }
    }
}

}  // namespace
