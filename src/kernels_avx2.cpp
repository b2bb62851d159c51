// The kernels with AVX2, reached only where the CPU has it: the block key
// kernel eight dates a step, the span scan sixteen, and runs of one-entry
// periods four figures a step. Every function of this source is compiled for
// AVX2 by the target pragma below, so no build needs -mavx2, and everything it
// defines is in ombrisk::avx2 or has internal linkage: it calls no inline
// function of the rest of the library, whose one kept copy could then be this
// file's AVX2 code.
#include "kernels.h"

#if OMBRISK_AVX2

// The standard headers before the pragma: their functions stay plain x86.
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <type_traits>

// The library's headers after it: the steps of date_key.h that this source
// instantiates on AVX2 lanes are compiled for AVX2 with it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "calendar.h"
#include "date_key.h"
#include "figures.h"
#include "tuning.h"

namespace ombrisk {
namespace avx2 {
namespace {

// ---- Block keys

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
    const __m256d shift = _mm256_set1_pd(kSerialZeroJulianDate);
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
    // Chunks with no call inside (tuning.h), so that the constants stay in
    // registers; the lanes left over are done after each chunk.
    constexpr int32_t kChunk = tuning::kAvx2KeyChunk;
    int32_t j = 0;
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

// ---- Span scan

// The same two additions as the breakdown's, and the same IEEE comparisons:
// lanes of NaN are outside.
inline __m256d InSpan4(const double* p, __m256d first, __m256d end) {
    const __m256d julian =
        _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(p), _mm256_set1_pd(kSerialZeroJulianDate)), _mm256_set1_pd(0.5));
    return _mm256_and_pd(_mm256_cmp_pd(julian, first, _CMP_GE_OQ), _mm256_cmp_pd(julian, end, _CMP_LT_OQ));
}

inline void FetchAhead(const double* p) {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + tuning::kPrefetchDatesBytes));
}

// ---- Figures of short periods

inline int32_t Lowest(EntryMask m) {
    return sizeof m == 8 ? __builtin_ctzll(m) : __builtin_ctz(static_cast<uint32_t>(m));
}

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

// The two figures, four lanes at a time and, for the periods put right after,
// one at a time: written out here again, in the scalar form's order, since
// this source calls no inline function of the rest of the library. As there,
// no product is added to: nothing that a multiply-add could fuse.
struct Relative4 {
    __m256d operator()(__m256d base, __m256d end) const {
        const __m256d zero = _mm256_setzero_pd();
        // Equal to zero or unordered: +0, -0 and every NaN, quietly.
        const __m256d none = _mm256_cmp_pd(base, zero, _CMP_EQ_UQ);
        const __m256d figure =
            _mm256_mul_pd(_mm256_sub_pd(_mm256_div_pd(end, base), _mm256_set1_pd(1.0)), _mm256_set1_pd(100.0));
        return _mm256_blendv_pd(figure, _mm256_set1_pd(NoValue), none);
    }
    double operator()(const double* values, int32_t base, int32_t end) const {
        const double divisor = values[base];
        if (__builtin_isunordered(divisor, 0.0) || divisor == 0.0) {
            return NoValue;
        }
        return (values[end] / divisor - 1.0) * 100.0;
    }
};

// Only for a reference that is neither zero nor NaN (kernels.h).
struct Scaled4 {
    double reference;
    __m256d operator()(__m256d base, __m256d end) const {
        return _mm256_mul_pd(_mm256_div_pd(_mm256_sub_pd(end, base), _mm256_set1_pd(reference)), _mm256_set1_pd(100.0));
    }
    double operator()(const double* values, int32_t base, int32_t end) const {
        return (values[end] - values[base]) / reference * 100.0;
    }
};

// For l - f >= 4: every entry from + f ... from + l - 1 is first
// taken as a period of one entry, four figures a step; then the periods of
// more than one entry are worked out again one by one. Monthly data has none
// of those, dates in no order about one period in twelve. At period ends
// only, the first pass stores only where a period ends, with masked stores,
// which cost several plain ones (a branch per four entries costs more in
// dates in no order): so only when some entry is not an end.
template <bool PeriodEndOnly, class Figure>
inline void AsOneEntryPeriods(const Figure& figure, const double* values, double* results, int32_t from,
                              EntryMask starts, int32_t f, int32_t l) {
    const int32_t first = from + f;
    const EntryMask ours = starts >> f;  // bit l - f is the highest set
    const EntryMask ends = ours >> 1;    // bit k: entry first + k ends its period
    const EntryMask all = (EntryMask{1} << (l - f)) - 1;
    if (PeriodEndOnly && (ends & all) != all) {
        Run<true>(figure, values, results, first, from + l - 1, ends);
    } else {
        Run<false>(figure, values, results, first, from + l - 1, 0);
    }
    // Bit k: entry first + k starts a period that it does not end.
    EntryMask longer = ours & ~ends & all;
    while (longer != 0) {
        const int32_t s = Lowest(longer);
        longer &= longer - 1;
        const int32_t e = Lowest(ours & ~((EntryMask{2} << s) - 1)) - 1;
        const double value = figure(values, first + s - 1, first + e);
        if (PeriodEndOnly) {
            results[first + e] = value;
        } else {
            for (int32_t k = s; k <= e; ++k) {
                results[first + k] = value;
            }
        }
    }
}
}  // namespace

void BlockKeys(const double* dates, int32_t n, bool byYear, int32_t* keys) {
    if (byYear) {
        Keys<true>(dates, n, keys);
    } else {
        Keys<false>(dates, n, keys);
    }
}

int32_t CountInSpan(const double* dates, int32_t n, double first, double end) {
    const __m256d lo = _mm256_set1_pd(first);
    const __m256d hi = _mm256_set1_pd(end);
    int32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        if (tuning::kPrefetchDates) {
            FetchAhead(dates + k);
            FetchAhead(dates + k + 8);
        }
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
    // Fewer than sixteen left: the end of the array.
    return k + sse2::CountInSpan(dates + k, n - k, first, end);
}

// Runs of fewer than four entries take the SSE2 kernel, two figures a step.
template <bool PeriodEndOnly, class Figure4>
inline void ShortPeriodsOr(ShortPeriodsFn narrow, const Figure4& figure, double reference, const double* values,
                           double* results, int32_t from, EntryMask starts, int32_t f, int32_t l) {
    if (l - f < 4) {
        narrow(reference, values, results, from, starts, f, l);
        return;
    }
    AsOneEntryPeriods<PeriodEndOnly>(figure, values, results, from, starts, f, l);
}

void RelativeShortPeriods(double r, const double* values, double* results, int32_t from, EntryMask starts, int32_t f,
                          int32_t l) {
    ShortPeriodsOr<false>(sse2::RelativeShortPeriods, Relative4{}, r, values, results, from, starts, f, l);
}

void RelativeShortPeriodEnds(double r, const double* values, double* results, int32_t from, EntryMask starts, int32_t f,
                             int32_t l) {
    ShortPeriodsOr<true>(sse2::RelativeShortPeriodEnds, Relative4{}, r, values, results, from, starts, f, l);
}

void ScaledShortPeriods(double r, const double* values, double* results, int32_t from, EntryMask starts, int32_t f,
                        int32_t l) {
    ShortPeriodsOr<false>(sse2::ScaledShortPeriods, Scaled4{r}, r, values, results, from, starts, f, l);
}

void ScaledShortPeriodEnds(double r, const double* values, double* results, int32_t from, EntryMask starts, int32_t f,
                           int32_t l) {
    ShortPeriodsOr<true>(sse2::ScaledShortPeriodEnds, Scaled4{r}, r, values, results, from, starts, f, l);
}

}  // namespace avx2
}  // namespace ombrisk

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
