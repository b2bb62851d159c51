// Counting how many dates at the head of an array fall in a span of Julian
// dates: the inner loop of every sorted series, so it is done eight dates at
// a time with SSE2 where the target has it, and sixteen with AVX2 where the
// CPU has it.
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

// Whether the CPU has PREFETCHW, which fetches a line to be written: read
// once by the compiler's runtime when the library loads. clang's runtime check
// does not know the feature; those builds prefetch to read.
inline bool CpuHasPrefetchW() {
#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__) && !defined(__clang__)
    return __builtin_cpu_supports("prfchw");
#else
    return false;
#endif
}

// Asks for the cache line at p ready to be written; only where
// CpuHasPrefetchW(). The address is never dereferenced, so it is passed as
// a register, not as memory.
inline void PrefetchForWrite(const void* p) {
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("prefetchw (%0)" : : "r"(p));
#else
    __builtin_prefetch(p, 1);
#endif
}

// How far ahead of the scan a sorted series' dates are fetched.
constexpr uintptr_t kPrefetchBytes = 1024;

// `!(julian >= first && julian < end)` stops at NaN too.
inline bool InSpan(double julian, double first, double end) { return julian >= first && julian < end; }

#if OMBRISK_AVX2
// The scan below, sixteen dates a step (span_scan_avx2.cpp); stops with
// fewer than sixteen left.
int32_t CountLeadingInSpanAvx2(const double* dates, int32_t n, double first, double end);
#endif

// The count below from dates[k] on, without AVX2.
inline int32_t CountLeadingInSpanFrom(int32_t k, const double* dates, int32_t n, double first, double end) {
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

// How many of dates[0..n), from the first on, have a Julian date in [first, end).
inline int32_t CountLeadingInSpan(const double* dates, int32_t n, double first, double end) {
    int32_t k = 0;
#if OMBRISK_AVX2
    if (n >= 16 && CpuHasAvx2()) {
        k = CountLeadingInSpanAvx2(dates, n, first, end);
        if (k + 16 <= n) {
            return k;  // stopped at a date outside; the tail is left to the scan below
        }
    }
#endif
    return CountLeadingInSpanFrom(k, dates, n, first, end);
}

}  // namespace ombrisk

#endif
