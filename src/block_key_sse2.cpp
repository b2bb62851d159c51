// The block key kernel with SSE2: four dates a step.
#include "block_key.h"

#if defined(__SSE2__)

#include <emmintrin.h>

namespace ombrisk {
namespace {

struct Sse2Lanes {
    using Int = __m128i;
    static Int Set(int32_t x) { return _mm_set1_epi32(x); }
    static Int Add(Int a, Int b) { return _mm_add_epi32(a, b); }
    static Int Sub(Int a, Int b) { return _mm_sub_epi32(a, b); }
    static Int And(Int a, Int b) { return _mm_and_si128(a, b); }
    static Int Greater(Int a, Int b) { return _mm_cmpgt_epi32(a, b); }
    template <int K>
    static Int ShiftLeft(Int a) {
        return _mm_slli_epi32(a, K);
    }
    template <int K>
    static Int ShiftRight(Int a) {
        return _mm_srai_epi32(a, K);
    }
    // pmaddwd: the low halves multiplied, the high halves times 0.
    static Int MulSmall(Int a, int32_t c) { return _mm_madd_epi16(a, _mm_set1_epi32(c)); }
    static Int MulHigh16(Int a, int32_t c) { return _mm_mulhi_epu16(a, _mm_set1_epi32(c)); }
    static Int TruncScaled(Int a, float f) { return _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(a), _mm_set1_ps(f))); }
};

constexpr int kWidth = 4;

// The whole days of dates[0..4): Julian dates outside the int32 range, and
// NaN, give INT32_MIN.
inline __m128i WholeDays(const double* dates) {
    const __m128d shift = _mm_set1_pd(2415018.5);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d low = _mm_add_pd(_mm_add_pd(_mm_loadu_pd(dates), shift), half);
    const __m128d high = _mm_add_pd(_mm_add_pd(_mm_loadu_pd(dates + 2), shift), half);
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
}

// Keys of dates[0..4) into keys[0..4).
template <bool ByYear>
inline void KeysOfGroup(const double* dates, int32_t* keys) {
    const __m128i day = WholeDays(dates);
    const auto lanes = day_steps::MonthAndYearOfCycles<Sse2Lanes>(day_steps::GregorianCycles<Sse2Lanes>(day));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(keys), ByYear ? lanes.year : lanes.month);
    const __m128i gregorian = day_steps::IsGregorianDay<Sse2Lanes>(day);
    const int others = ~_mm_movemask_ps(_mm_castsi128_ps(gregorian)) & 0xF;
    if (others != 0) {
        // Julian calendar days and dates the breakdown clamps: one by one,
        // out of line.
        for (int j = 0; j < kWidth; ++j) {
            if (others >> j & 1) {
                keys[j] = KeyOfDate(dates[j], ByYear);
            }
        }
    }
}

template <bool ByYear>
void Keys(const double* dates, int32_t n, int32_t* keys) {
    int32_t j = 0;
    for (; j + kWidth <= n; j += kWidth) {
        KeysOfGroup<ByYear>(dates + j, keys + j);
    }
    if (j < n) {
        // The last few through the same steps, padded with serial 0.
        double pad[kWidth] = {};
        int32_t padKeys[kWidth];
        for (int32_t k = j; k < n; ++k) {
            pad[k - j] = dates[k];
        }
        KeysOfGroup<ByYear>(pad, padKeys);
        for (int32_t k = j; k < n; ++k) {
            keys[k] = padKeys[k - j];
        }
    }
}

}  // namespace

namespace block_key_kernels {

void Sse2(const double* dates, int32_t n, bool byYear, int32_t* keys) {
    if (byYear) {
        Keys<true>(dates, n, keys);
    } else {
        Keys<false>(dates, n, keys);
    }
}

}  // namespace block_key_kernels
}  // namespace ombrisk

#endif
