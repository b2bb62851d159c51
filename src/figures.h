// The two figures a period can get, each in a scalar form for one period, in
// a packed form for two at once, and, where the CPU has AVX2, for runs of
// one-entry periods four at a time (figures_avx2.cpp). A packed lane does the scalar form's
// operations in the same order, and packed IEEE arithmetic rounds like
// scalar, so every lane gives the scalar form's bits.
#ifndef OMBRISK_FIGURES_H
#define OMBRISK_FIGURES_H

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ombrisk.h"

namespace ombrisk {

constexpr double NoValue = OMBRISK_NO_VALUE;

#if OMBRISK_AVX2
namespace figure_runs {
// Entries first..last, with 0 < first and last - first >= 3, are each taken
// as a period of one entry: results[p] gets the figure of base values[p - 1]
// and end values[p]; by the Ends forms only where bit p - first of ends is
// set. Only for a CPU with AVX2, and results apart from values.
void RelativeChangeRunAvx2(const double* values, double* results, int32_t first, int32_t last);
void ScaledChangeRunAvx2(double reference, const double* values, double* results, int32_t first, int32_t last);
void RelativeChangeEndsAvx2(const double* values, double* results, int32_t first, int32_t last, uintptr_t ends);
void ScaledChangeEndsAvx2(double reference, const double* values, double* results, int32_t first, int32_t last,
                          uintptr_t ends);
}  // namespace figure_runs
#endif

// Equal or unordered: +0, -0 and every NaN. Both tests are quiet comparisons.
inline bool IsZeroOrNaN(double x) { return std::isunordered(x, 0.0) || x == 0.0; }

// Each figure gives, besides its scalar form:
// - ReadsValues(): false when every period's figure is NoValue, with values
//   left unread;
// - operator()(base, end) on two packed lanes, used only when it reads
//   values: the figures of the periods whose bases and end values the lanes
//   hold;
// - RunAvx2(values, results, first, last) and EndsAvx2(..., ends),
//   likewise: figure_runs above.

struct RelativeChange {
    double operator()(const double* values, int32_t base, int32_t end) const {
        const double divisor = values[base];
        if (IsZeroOrNaN(divisor)) {
            return NoValue;
        }
        return (values[end] / divisor - 1.0) * 100.0;
    }

    bool ReadsValues() const { return true; }

#if defined(__SSE2__)
    __m128d operator()(__m128d base, __m128d end) const {
        const __m128d zero = _mm_setzero_pd();
        const __m128d none = _mm_or_pd(_mm_cmpeq_pd(base, zero), _mm_cmpunord_pd(base, zero));
        const __m128d figure =
            _mm_mul_pd(_mm_sub_pd(_mm_div_pd(end, base), _mm_set1_pd(1.0)), _mm_set1_pd(100.0));
        return _mm_or_pd(_mm_and_pd(none, _mm_set1_pd(NoValue)), _mm_andnot_pd(none, figure));
    }
#endif
#if OMBRISK_AVX2
    void RunAvx2(const double* values, double* results, int32_t first, int32_t last) const {
        figure_runs::RelativeChangeRunAvx2(values, results, first, last);
    }
    void EndsAvx2(const double* values, double* results, int32_t first, int32_t last, uintptr_t ends) const {
        figure_runs::RelativeChangeEndsAvx2(values, results, first, last, ends);
    }
#endif
};

struct ScaledChange {
    double reference;

    double operator()(const double* values, int32_t base, int32_t end) const {
        if (IsZeroOrNaN(reference)) {
            return NoValue;
        }
        return (values[end] - values[base]) / reference * 100.0;
    }

    bool ReadsValues() const { return !IsZeroOrNaN(reference); }

#if defined(__SSE2__)
    __m128d operator()(__m128d base, __m128d end) const {
        return _mm_mul_pd(_mm_div_pd(_mm_sub_pd(end, base), _mm_set1_pd(reference)), _mm_set1_pd(100.0));
    }
#endif
#if OMBRISK_AVX2
    void RunAvx2(const double* values, double* results, int32_t first, int32_t last) const {
        figure_runs::ScaledChangeRunAvx2(reference, values, results, first, last);
    }
    void EndsAvx2(const double* values, double* results, int32_t first, int32_t last, uintptr_t ends) const {
        figure_runs::ScaledChangeEndsAvx2(reference, values, results, first, last, ends);
    }
#endif
};

}  // namespace ombrisk

#endif
