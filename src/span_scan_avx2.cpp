// The span scan with AVX2, sixteen dates a step. Compiled for AVX2 like the
// block key kernel, and for the same reason it calls no inline function
// shared with the rest of the library.
#include "span_scan.h"

#if defined(__AVX2__)

#include <immintrin.h>

namespace ombrisk {
namespace {

// The same two additions as the breakdown's, and the same IEEE comparisons
// as InSpan: lanes of NaN are outside.
inline __m256d InSpan4(const double* p, __m256d first, __m256d end) {
    const __m256d julian = _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(p), _mm256_set1_pd(2415018.5)),
                                         _mm256_set1_pd(0.5));
    return _mm256_and_pd(_mm256_cmp_pd(julian, first, _CMP_GE_OQ), _mm256_cmp_pd(julian, end, _CMP_LT_OQ));
}

}  // namespace

int32_t CountLeadingInSpanAvx2(const double* dates, int32_t n, double first, double end) {
    const __m256d lo = _mm256_set1_pd(first);
    const __m256d hi = _mm256_set1_pd(end);
    const auto ahead = [](const double* p) {
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + kPrefetchBytes));
    };
    int32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        ahead(dates + k);
        ahead(dates + k + 8);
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

}  // namespace ombrisk

#endif
