// The kernels with SSE2, the baseline of every x86 build: the block key
// kernel four dates a step, the span scan eight, and the figures of short
// periods two at a time.
#include "kernels.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include "calendar.h"
#include "date_key.h"
#include "figures.h"
#include "prefetch.h"
#include "tuning.h"

namespace ombrisk {
namespace sse2 {
namespace {

// ---- Block keys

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
    const __m128d shift = _mm_set1_pd(kSerialZeroJulianDate);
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

// ---- Span scan

// Packed additions round like scalar ones, and ordered comparisons are false
// for NaN, so each lane gives exactly the scalar answer.
inline __m128d InSpan2(const double* p, __m128d first, __m128d end) {
    const __m128d julian =
        _mm_add_pd(_mm_add_pd(_mm_loadu_pd(p), _mm_set1_pd(kSerialZeroJulianDate)), _mm_set1_pd(0.5));
    return _mm_and_pd(_mm_cmpge_pd(julian, first), _mm_cmplt_pd(julian, end));
}

// ---- Figures of short periods

// The two figures on two packed lanes: the figures of the periods whose bases
// and end values the lanes hold, each lane in the scalar form's order.
struct Relative2 {
    RelativeChange one;
    __m128d operator()(__m128d base, __m128d end) const {
        const __m128d zero = _mm_setzero_pd();
        const __m128d none = _mm_or_pd(_mm_cmpeq_pd(base, zero), _mm_cmpunord_pd(base, zero));
        const __m128d figure = _mm_mul_pd(_mm_sub_pd(_mm_div_pd(end, base), _mm_set1_pd(1.0)), _mm_set1_pd(100.0));
        return _mm_or_pd(_mm_and_pd(none, _mm_set1_pd(NoValue)), _mm_andnot_pd(none, figure));
    }
    double operator()(const double* values, int32_t base, int32_t end) const { return one(values, base, end); }
};

struct Scaled2 {
    ScaledChange one;
    __m128d operator()(__m128d base, __m128d end) const {
        return _mm_mul_pd(_mm_div_pd(_mm_sub_pd(end, base), _mm_set1_pd(one.reference)), _mm_set1_pd(100.0));
    }
    double operator()(const double* values, int32_t base, int32_t end) const { return one(values, base, end); }
};

// Entries first..last (0 < first < last) are each a period of one entry, so
// entry p's base and end value are values[p - 1] and values[p]: two loads
// for two figures. The last pair is taken again, overlapping the one before
// when the run has odd length: the same figures land on the same entries.
template <class Figure>
inline void Pairs(const Figure& figure, const double* values, double* results, int32_t first, int32_t last) {
    for (int32_t p = first; p < last - 1; p += 2) {
        _mm_storeu_pd(results + p, figure(_mm_loadu_pd(values + p - 1), _mm_loadu_pd(values + p)));
    }
    const int32_t p = last - 1;
    _mm_storeu_pd(results + p, figure(_mm_loadu_pd(values + p - 1), _mm_loadu_pd(values + p)));
}

inline intptr_t Larger(intptr_t a, intptr_t b) { return a > b ? a : b; }

// Entries from + f ... from + l - 1 hold whole periods: a period starts at
// each set bit of starts and ends before the next. Each entry is a lane
// that reads its period's base (the entry before its first) and end value,
// so no other value is ever read, and works out its period's figure; the
// lanes of a period give the same bits. With every entry written, a lane
// stores at its entry; at period ends only, at its period's end. The lanes
// are set up with conditional moves, not branches: in dates in no order,
// where periods start is anybody's guess.
template <bool PeriodEndOnly, class Figure>
inline void Gathered(const Figure& figure, const double* values, double* results, int32_t from, EntryMask starts,
                     int32_t f, int32_t l) {
    const intptr_t stop = intptr_t{from} + l;
    intptr_t j = intptr_t{from} + f;
    intptr_t base = j - 1;         // the base of the entry before j
    EntryMask rest = starts >> f;  // bit 0 for entry j; bit `stop - j` is set
    for (; j + 1 < stop; j += 2) {
        // Entries j and j + 1: lanes A and B. A lane's base is the entry
        // before the latest start at or before it, and starts only go up,
        // so it is a running maximum; lane A ends at j if B starts a period
        // and where B ends otherwise.
        const intptr_t startsA = -static_cast<intptr_t>(rest & 1);  // all ones or none
        const intptr_t startsB = -static_cast<intptr_t>((rest >> 1) & 1);
        rest >>= 2;
        const intptr_t baseA = Larger(base, (j & startsA) - 1);
        const intptr_t baseB = Larger(baseA, ((j + 1) & startsB) - 1);
        const intptr_t endB = j + 1 + LowestSetBit(rest);
        const intptr_t endA = endB ^ ((endB ^ j) & startsB);
        base = baseB;
        const __m128d figures =
            figure(_mm_set_pd(values[baseB], values[baseA]), _mm_set_pd(values[endB], values[endA]));
        if (PeriodEndOnly) {
            _mm_storel_pd(results + endA, figures);
            _mm_storeh_pd(results + endB, figures);
        } else {
            _mm_storeu_pd(results + j, figures);
        }
    }
    if (j < stop) {
        const intptr_t baseA = (rest & 1) != 0 ? j - 1 : base;
        const intptr_t endA = j + LowestSetBit(rest >> 1);
        results[PeriodEndOnly ? endA : j] = figure(values, static_cast<int32_t>(baseA), static_cast<int32_t>(endA));
    }
}

// The short periods of kernels.h's ShortPeriodsFn.
template <bool PeriodEndOnly, class Figure>
void ShortPeriods(const Figure& figure, const double* values, double* results, int32_t from, EntryMask starts,
                  int32_t f, int32_t l) {
    const EntryMask ours = starts >> f;  // bit l - f is the highest set
    if ((ours & (ours + 1)) == 0) {
        // Every entry starts a period: a run of one-entry periods.
        const int32_t first = from + f;
        const int32_t last = from + l - 1;
        if (first == last) {
            results[first] = figure(values, first - 1, first);
            return;
        }
        Pairs(figure, values, results, first, last);
        return;
    }
    Gathered<PeriodEndOnly>(figure, values, results, from, starts, f, l);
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
    // Eight lanes a step also make a daily series leave its month on the same
    // (fourth) step every time, which the branch predictor learns.
    const __m128d lo = _mm_set1_pd(first);
    const __m128d hi = _mm_set1_pd(end);
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        if (tuning::kPrefetchDates) {
            PrefetchAt(dates + k, tuning::kPrefetchDatesBytes);
        }
        const __m128d a = InSpan2(dates + k, lo, hi);
        const __m128d b = InSpan2(dates + k + 2, lo, hi);
        const __m128d c = InSpan2(dates + k + 4, lo, hi);
        const __m128d d = InSpan2(dates + k + 6, lo, hi);
        if (_mm_movemask_pd(_mm_and_pd(_mm_and_pd(a, b), _mm_and_pd(c, d))) != 3) {
            const int inside =
                _mm_movemask_pd(a) | _mm_movemask_pd(b) << 2 | _mm_movemask_pd(c) << 4 | _mm_movemask_pd(d) << 6;
            return k + __builtin_ctz(~static_cast<unsigned>(inside));
        }
    }
    return k + scalar::CountInSpan(dates + k, n - k, first, end);
}

void RelativeShortPeriods(double, const double* values, double* results, int32_t from, EntryMask starts, int32_t f,
                          int32_t l) {
    ShortPeriods<false>(Relative2{}, values, results, from, starts, f, l);
}

void RelativeShortPeriodEnds(double, const double* values, double* results, int32_t from, EntryMask starts, int32_t f,
                             int32_t l) {
    ShortPeriods<true>(Relative2{}, values, results, from, starts, f, l);
}

void ScaledShortPeriods(double reference, const double* values, double* results, int32_t from, EntryMask starts,
                        int32_t f, int32_t l) {
    ShortPeriods<false>(Scaled2{{reference}}, values, results, from, starts, f, l);
}

void ScaledShortPeriodEnds(double reference, const double* values, double* results, int32_t from, EntryMask starts,
                           int32_t f, int32_t l) {
    ShortPeriods<true>(Scaled2{{reference}}, values, results, from, starts, f, l);
}

}  // namespace sse2
}  // namespace ombrisk

#endif
