/*
 * Computes the largest sample and the grey levels of 32-bit samples in three interchangeable ways:
 * scalar loops, AVX2 and AVX-512F. MaximumSample and GreyLevels dispatch on a GreyLevelPath, and
 * FastestGreyLevelPath picks, once, the last path the processor supports. The vector functions
 * carry target attributes, so they build without global compiler flags and only run when the
 * processor reports the feature. Each vector loop handles whole blocks and leaves the remainder to
 * the scalar formula.
 */
#include "corvane/imaging/grey_levels.h"

// GCC 12's AVX-512 header leaves the unused lanes of its casts and reductions
// undefined on purpose, and warns about it at every use.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <algorithm>

namespace corvane {
namespace {

// For v = 100 and m = 400: 255 x 0.25 = 63.75, truncated to 63; the uint8 cast keeps the low 8
// bits.
std::uint8_t PlainLevel(std::uint32_t v, double m) {
    return std::uint8_t(std::int32_t(255.0 * (double(v) / m)));
}

// IEEE division, multiplication and truncation give the same result in any
// lane as in scalar code, so the vector paths are the formula itself, not an
// approximation of it.

__attribute__((target("avx2"))) std::uint32_t MaximumAvx2(const std::uint32_t* s, std::size_t n) {
    // Zero is the identity for an unsigned maximum.
    __m256i best = _mm256_setzero_si256();
    std::size_t i = 0;
    // Afterwards lane j holds the largest of samples j, j + 8, j + 16 ... of the whole blocks.
    for (; i + 8 <= n; i += 8) {
        best = _mm256_max_epu32(best, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)));
    }
    // Aligned to 32 bytes because _mm256_store_si256 needs an aligned address.
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), best);
    std::uint32_t maximum = *std::max_element(lanes, lanes + 8);
    // The last n % 8 samples are compared one by one.
    for (; i < n; ++i) maximum = std::max(maximum, s[i]);
    return maximum;
}

// Four unsigned samples as doubles: flip the top bit, convert as signed, add it back.
__attribute__((target("avx2"))) __m128i LevelsAvx2(const std::uint32_t* s, __m256d m) {
    const __m128i flipped = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
                                          _mm_set1_epi32(std::int32_t(0x80000000u)));
    // For 5: the flip gives 5 - 2^31 as signed, and adding 2^31 restores 5.0; doubles hold every
    // 32-bit integer exactly, so nothing rounds.
    const __m256d v = _mm256_add_pd(_mm256_cvtepi32_pd(flipped), _mm256_set1_pd(2147483648.0));
    // Divide, then multiply, then truncate, in PlainLevel's order, so each of the four lanes
    // matches the scalar result.
    return _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_set1_pd(255.0), _mm256_div_pd(v, m)));
}

__attribute__((target("avx2"))) void GreyLevelsAvx2(const std::uint32_t* s, std::size_t n,
                                                    double maximum, std::uint8_t* out) {
    const __m256d m = _mm256_set1_pd(maximum);
    std::size_t i = 0;
    // Sixteen samples per step fill exactly one 16-byte store.
    for (; i + 16 <= n; i += 16) {
        // Levels are 0..255, so the saturating packs keep them as they are.
        const __m128i a = _mm_packus_epi32(LevelsAvx2(s + i, m), LevelsAvx2(s + i + 4, m));
        const __m128i b = _mm_packus_epi32(LevelsAvx2(s + i + 8, m), LevelsAvx2(s + i + 12, m));
        // Each pack puts its first operand's lanes first, so the bytes stay in sample order.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    }
    // The fewer than 16 samples left over.
    for (; i < n; ++i) out[i] = PlainLevel(s[i], maximum);
}

__attribute__((target("avx512f"))) std::uint32_t MaximumAvx512(const std::uint32_t* s,
                                                               std::size_t n) {
    __m512i best = _mm512_setzero_si512();
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) best = _mm512_max_epu32(best, _mm512_loadu_si512(s + i));
    // Folds the 16 running lanes into one value.
    std::uint32_t maximum = _mm512_reduce_max_epu32(best);
    for (; i < n; ++i) maximum = std::max(maximum, s[i]);
    return maximum;
}

__attribute__((target("avx512f"))) __m256i LevelsAvx512(const std::uint32_t* s, __m512d m) {
    // AVX-512F converts unsigned 32-bit integers to double directly, so no top-bit flip is needed.
    const __m512d v = _mm512_cvtepu32_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
    return _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_set1_pd(255.0), _mm512_div_pd(v, m)));
}

__attribute__((target("avx512f"))) void GreyLevelsAvx512(const std::uint32_t* s, std::size_t n,
                                                         double maximum, std::uint8_t* out) {
    const __m512d m = _mm512_set1_pd(maximum);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        // The first eight levels go in the low half and the next eight in the high half, keeping
        // sample order.
        const __m512i levels = _mm512_inserti64x4(_mm512_castsi256_si512(LevelsAvx512(s + i, m)),
                                                  LevelsAvx512(s + i + 8, m), 1);
        // Keeps the low byte of each 32-bit lane, the same as the uint8 cast in PlainLevel.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm512_cvtepi32_epi8(levels));
    }
    for (; i < n; ++i) out[i] = PlainLevel(s[i], maximum);
}

}  // namespace

std::vector<GreyLevelPath> SupportedGreyLevelPaths() {
    // Plain comes first, so the list is never empty; AVX-512F is appended after AVX2, so back()
    // prefers it.
    std::vector<GreyLevelPath> paths{GreyLevelPath::Plain};
    if (__builtin_cpu_supports("avx2")) paths.push_back(GreyLevelPath::Avx2);
    if (__builtin_cpu_supports("avx512f")) paths.push_back(GreyLevelPath::Avx512);
    return paths;
}

GreyLevelPath FastestGreyLevelPath() {
    // A function-local static: the processor is queried once, on the first call, and C++11 makes
    // that initialisation thread-safe.
    static const GreyLevelPath fastest = SupportedGreyLevelPaths().back();
    return fastest;
}

std::uint32_t MaximumSample(GreyLevelPath path, const std::uint32_t* samples, std::size_t count) {
    switch (path) {
        case GreyLevelPath::Avx512:
            return MaximumAvx512(samples, count);
        case GreyLevelPath::Avx2:
            return MaximumAvx2(samples, count);
        // Plain leaves the switch for the scalar loop below, which returns 0 when count is 0.
        case GreyLevelPath::Plain:
            break;
    }
    std::uint32_t maximum = 0;
    for (std::size_t i = 0; i < count; ++i) maximum = std::max(maximum, samples[i]);
    return maximum;
}

void GreyLevels(GreyLevelPath path, const std::uint32_t* samples, std::size_t count, double m,
                std::uint8_t* out) {
    switch (path) {
        case GreyLevelPath::Avx512:
            return GreyLevelsAvx512(samples, count, m, out);
        case GreyLevelPath::Avx2:
            return GreyLevelsAvx2(samples, count, m, out);
        case GreyLevelPath::Plain:
            break;
    }
    for (std::size_t i = 0; i < count; ++i) out[i] = PlainLevel(samples[i], m);
}

}  // namespace corvane
