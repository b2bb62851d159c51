// Runs of one-entry periods with AVX2: four figures a step. This file alone
// is compiled for AVX2 and only reached when the CPU has it, so it calls no
// inline function shared with the rest of the library (see block_key_avx2.cpp);
// each figure is written out again here, its operations in the scalar form's
// order, so that every lane gives the scalar form's bits.
#include "figures.h"

#if defined(__AVX2__)

#include <immintrin.h>

namespace ombrisk {
namespace {

// Entries first..last (0 < first, last - first >= 3) are each taken as a
// period of one entry: entry p's base and end value are values[p - 1] and
// values[p]. With Masked, entry p is stored only if bit p - first of ends is
// set. The last four are taken again, overlapping the step before: the same
// figures land on the same entries.
template <bool Masked, class Figure4>
inline void Run(const Figure4& figure, const double* values, double* results, int32_t first, int32_t last,
                uintptr_t ends) {
    // Each lane's bit in both its halves: 32-bit lanes keep 32-bit code
    // from building the mask through memory.
    const __m256i bit = _mm256_set_epi32(8, 8, 4, 4, 2, 2, 1, 1);
    const auto store = [&](int32_t p) {
        const __m256d figures = figure(_mm256_loadu_pd(values + p - 1), _mm256_loadu_pd(values + p));
        if (Masked) {
            const __m256i these = _mm256_set1_epi32(static_cast<int>((ends >> (p - first)) & 15));
            _mm256_maskstore_pd(results + p, _mm256_cmpeq_epi32(_mm256_and_si256(these, bit), bit), figures);
        } else {
            _mm256_storeu_pd(results + p, figures);
        }
    };
    int32_t p = first;
    for (; p + 3 < last; p += 4) {
        store(p);
    }
    store(last - 3);
}

struct Relative4 {
    __m256d operator()(__m256d base, __m256d end) const {
        const __m256d zero = _mm256_setzero_pd();
        // Equal to zero or unordered: +0, -0 and every NaN, quietly.
        const __m256d none = _mm256_cmp_pd(base, zero, _CMP_EQ_UQ);
        const __m256d figure =
            _mm256_mul_pd(_mm256_sub_pd(_mm256_div_pd(end, base), _mm256_set1_pd(1.0)), _mm256_set1_pd(100.0));
        return _mm256_blendv_pd(figure, _mm256_set1_pd(NoValue), none);
    }
};

struct Scaled4 {
    __m256d reference;
    __m256d operator()(__m256d base, __m256d end) const {
        return _mm256_mul_pd(_mm256_div_pd(_mm256_sub_pd(end, base), reference), _mm256_set1_pd(100.0));
    }
};

}  // namespace

namespace figure_runs {

void RelativeChangeRunAvx2(const double* values, double* results, int32_t first, int32_t last) {
    Run<false>(Relative4{}, values, results, first, last, 0);
}

void ScaledChangeRunAvx2(double reference, const double* values, double* results, int32_t first, int32_t last) {
    Run<false>(Scaled4{_mm256_set1_pd(reference)}, values, results, first, last, 0);
}

void RelativeChangeEndsAvx2(const double* values, double* results, int32_t first, int32_t last, uintptr_t ends) {
    Run<true>(Relative4{}, values, results, first, last, ends);
}

void ScaledChangeEndsAvx2(double reference, const double* values, double* results, int32_t first, int32_t last,
                          uintptr_t ends) {
    Run<true>(Scaled4{_mm256_set1_pd(reference)}, values, results, first, last, ends);
}

}  // namespace figure_runs
}  // namespace ombrisk

#endif
