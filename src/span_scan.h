// Counting how many dates at the head of an array fall in a span of Julian
// dates: the inner loop of every sorted series, so it is done eight dates at
// a time with SSE2 where the target has it.
#ifndef OMBRISK_SPAN_SCAN_H
#define OMBRISK_SPAN_SCAN_H

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ombrisk {

// The same two additions that the breakdown starts with.
inline double JulianDate(double serial) { return (serial + 2415018.5) + 0.5; }

// `!(julian >= first && julian < end)` stops at NaN too.
inline bool InSpan(double julian, double first, double end) { return julian >= first && julian < end; }

// How many of dates[0..n), from the first on, have a Julian date in [first, end).
inline int32_t CountLeadingInSpan(const double* dates, int32_t n, double first, double end) {
    int32_t k = 0;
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
