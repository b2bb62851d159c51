// Counting how many dates at the head of an array fall in a span of Julian
// dates: the inner loop of every sorted series, so it is done eight dates at
// a time with SSE2 where the target has it, and sixteen with AVX where the
// build carries it and the CPU has it.
#ifndef OMBRISK_SPAN_SCAN_H
#define OMBRISK_SPAN_SCAN_H

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "avx_dispatch.h"
#include "calendar.h"

namespace ombrisk {

// Asks for the cache line `bytes` past p, far enough ahead for memory to
// answer before the walk gets there. The address is formed as an integer,
// since it may lie past the array; a prefetch never faults.
template <bool ForWrite = false>
inline void PrefetchAhead(const void* p, uintptr_t bytes) {
    const auto* ahead = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + bytes);
    __builtin_prefetch(ahead, ForWrite ? 1 : 0);
}

// How far ahead of the scan a sorted series' dates are fetched.
constexpr uintptr_t kPrefetchBytes = 1024;

// `!(julian >= first && julian < end)` stops at NaN too.
inline bool InSpan(double julian, double first, double end) { return julian >= first && julian < end; }

#if OMBRISK_AVX
OMBRISK_TARGET_AVX inline __m256d InSpan4(const double* p, __m256d first, __m256d end) {
    const __m256d julian = _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(p), _mm256_set1_pd(2415018.5)),
                                         _mm256_set1_pd(0.5));
    return _mm256_and_pd(_mm256_cmp_pd(julian, first, _CMP_GE_OQ), _mm256_cmp_pd(julian, end, _CMP_LT_OQ));
}

// The scan below, sixteen dates a step; stops with fewer than sixteen left.
OMBRISK_TARGET_AVX inline int32_t CountLeadingInSpanAvx(const double* dates, int32_t n, double first, double end) {
    const __m256d lo = _mm256_set1_pd(first);
    const __m256d hi = _mm256_set1_pd(end);
    int32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        PrefetchAhead(dates + k, kPrefetchBytes);
        PrefetchAhead(dates + k + 8, kPrefetchBytes);
        const __m256d a = InSpan4(dates + k, lo, hi);
        const __m256d b = InSpan4(dates + k + 4, lo, hi);
        const __m256d c = InSpan4(dates + k + 8, lo, hi);
        const __m256d d = InSpan4(dates + k + 12, lo, hi);
        if (_mm256_movemask_pd(_mm256_and_pd(_mm256_and_pd(a, b), _mm256_and_pd(c, d))) != 15) {
            const int inside = _mm256_movemask_pd(a) | _mm256_movemask_pd(b) << 4 | _mm256_movemask_pd(c) << 8 |
                               _mm256_movemask_pd(d) << 12;
            return k + __builtin_ctz(~static_cast<unsigned>(inside));
        }
    }
    return k;
}
#endif

// How many of dates[0..n), from the first on, have a Julian date in [first, end).
inline int32_t CountLeadingInSpan(const double* dates, int32_t n, double first, double end) {
    int32_t k = 0;
#if OMBRISK_AVX
    if (n >= 16 && CpuHasAvx()) {
        k = CountLeadingInSpanAvx(dates, n, first, end);
        if (k + 16 <= n) {
            return k;  // stopped at a date outside; the tail is left to the scan below
        }
    }
#endif
#if defined(__SSE2__)
    // Packed additions round like scalar ones, and ordered comparisons are
    // false for NaN, so each lane gives exactly the scalar answer. Eight
    // lanes a step also make a daily series leave its month on the same
    // (fourth) step every time, which the branch predictor learns.
    const __m128d shift = _mm_set1_pd(2415018.5);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d lo = _mm_set1_pd(first);
    const __m128d hi = _mm_set1_pd(end);
    const auto inSpan = [&](const double* p) {
        const __m128d julian = _mm_add_pd(_mm_add_pd(_mm_loadu_pd(p), shift), half);
        return _mm_and_pd(_mm_cmpge_pd(julian, lo), _mm_cmplt_pd(julian, hi));
    };
    for (; k + 8 <= n; k += 8) {
        PrefetchAhead(dates + k, kPrefetchBytes);
        const __m128d a = inSpan(dates + k);
        const __m128d b = inSpan(dates + k + 2);
        const __m128d c = inSpan(dates + k + 4);
        const __m128d d = inSpan(dates + k + 6);
        if (_mm_movemask_pd(_mm_and_pd(_mm_and_pd(a, b), _mm_and_pd(c, d))) != 3) {
            const int inside = _mm_movemask_pd(a) | _mm_movemask_pd(b) << 2 | _mm_movemask_pd(c) << 4 |
                               _mm_movemask_pd(d) << 6;
            return k + __builtin_ctz(~static_cast<unsigned>(inside));
        }
    }
#endif
    while (k < n && InSpan(JulianDate(dates[k]), first, end)) {
        ++k;
    }
    return k;
}

}  // namespace ombrisk

#endif
