// The block key kernel with AVX2: eight dates a step. This file alone is
// compiled for AVX2, and only reached when the CPU has it; so it calls no
// inline function shared with the rest of the library, whose one kept copy
// could then be this file's AVX2 code.
#include "block_key.h"

#if defined(__AVX2__)

#include <immintrin.h>

namespace ombrisk {
namespace {

struct Avx2Lanes {
    using Int = __m256i;
    static Int Set(int32_t x) { return _mm256_set1_epi32(x); }
    static Int Add(Int a, Int b) { return _mm256_add_epi32(a, b); }
    static Int Sub(Int a, Int b) { return _mm256_sub_epi32(a, b); }
    static Int And(Int a, Int b) { return _mm256_and_si256(a, b); }
    static Int Greater(Int a, Int b) { return _mm256_cmpgt_epi32(a, b); }
    template <int K>
    static Int ShiftLeft(Int a) {
        return _mm256_slli_epi32(a, K);
    }
    template <int K>
    static Int ShiftRight(Int a) {
        return _mm256_srai_epi32(a, K);
    }
    // vpmaddwd: the low halves multiplied, the high halves times 0.
    static Int MulSmall(Int a, int32_t c) { return _mm256_madd_epi16(a, _mm256_set1_epi32(c)); }
    static Int MulHigh16(Int a, int32_t c) { return _mm256_mulhi_epu16(a, _mm256_set1_epi32(c)); }
    static Int TruncScaled(Int a, float f) {
        return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(a), _mm256_set1_ps(f)));
    }
};

constexpr int kWidth = 8;

// The whole days of dates[0..8): Julian dates outside the int32 range, and
// NaN, give INT32_MIN. The same two additions as the breakdown's.
inline __m256i WholeDays(const double* dates) {
    const __m256d shift = _mm256_set1_pd(2415018.5);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d low = _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(dates), shift), half);
    const __m256d high = _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(dates + 4), shift), half);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvttpd_epi32(low)), _mm256_cvttpd_epi32(high), 1);
}

// Keys of dates[0..8) into keys[0..8), but for the lanes of the mask it
// returns: Julian calendar days and dates the breakdown clamps.
template <bool ByYear>
inline uint32_t KeysOfGroup(const double* dates, int32_t* keys) {
    const __m256i day = WholeDays(dates);
    const auto lanes = day_steps::MonthAndYearOfCycles<Avx2Lanes>(day_steps::GregorianCycles<Avx2Lanes>(day));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(keys), ByYear ? lanes.year : lanes.month);
    const __m256i gregorian = day_steps::IsGregorianDay<Avx2Lanes>(day);
    return ~static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(gregorian))) & 0xFF;
}

// The lanes the vector steps leave: one by one, out of line.
template <bool ByYear>
void KeysOfOthers(const double* dates, uint64_t others, int32_t* keys) {
    for (; others != 0; others &= others - 1) {
        const int j = __builtin_ctzll(others);
        keys[j] = KeyOfDate(dates[j], ByYear);
    }
}

template <bool ByYear>
void Keys(const double* dates, int32_t n, int32_t* keys) {
    constexpr int32_t kChunk = 64;
    int32_t j = 0;
    // Chunks of up to 64 dates with no call inside, so that the constants
    // stay in registers; the lanes left over are done after each chunk.
    while (j + 2 * kWidth <= n) {
        const int32_t stop = n - j < kChunk ? j + (n - j) / (2 * kWidth) * (2 * kWidth) : j + kChunk;
        uint64_t others = 0;
        // Two groups a step: 32-bit code, with eight vector registers, then
        // interleaves them better (8% there, nothing in 64-bit code).
        for (int32_t k = j; k < stop; k += 2 * kWidth) {
            const uint32_t a = KeysOfGroup<ByYear>(dates + k, keys + k);
            const uint32_t b = KeysOfGroup<ByYear>(dates + k + kWidth, keys + k + kWidth);
            others |= static_cast<uint64_t>(a | b << kWidth) << (k - j);
        }
        if (others != 0) {
            KeysOfOthers<ByYear>(dates + j, others, keys + j);
        }
        j = stop;
    }
    if (j + kWidth <= n) {
        const uint32_t others = KeysOfGroup<ByYear>(dates + j, keys + j);
        if (others != 0) {
            KeysOfOthers<ByYear>(dates + j, others, keys + j);
        }
        j += kWidth;
    }
    if (j < n) {
        // The last few through the same steps, padded with serial 0.
        double pad[kWidth] = {};
        int32_t padKeys[kWidth];
        for (int32_t k = j; k < n; ++k) {
            pad[k - j] = dates[k];
        }
        const uint32_t others = KeysOfGroup<ByYear>(pad, padKeys);
        if (others != 0) {
            KeysOfOthers<ByYear>(pad, others, padKeys);
        }
        for (int32_t k = j; k < n; ++k) {
            keys[k] = padKeys[k - j];
        }
    }
}

}  // namespace

namespace block_key_kernels {

void Avx2(const double* dates, int32_t n, bool byYear, int32_t* keys) {
    if (byYear) {
        Keys<true>(dates, n, keys);
    } else {
        Keys<false>(dates, n, keys);
    }
}

}  // namespace block_key_kernels
}  // namespace ombrisk

#endif
