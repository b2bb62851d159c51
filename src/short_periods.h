// Figures of short periods, several at a time. In monthly series and in
// dates in no order almost every entry is a period of its own, so the walk
// hands over the periods of up to a register's width of entries at once,
// as a mask of where periods start, and their figures are worked out two
// at a time with SSE2; runs of one-entry periods four at a time with AVX2,
// where the CPU has it.
#ifndef OMBRISK_SHORT_PERIODS_H
#define OMBRISK_SHORT_PERIODS_H

#include <cstdint>
#include <type_traits>

#include "avx_dispatch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ombrisk {

// How many periods' figures are worked out at once.
enum class FigureLanes { Scalar, Sse2, Avx2 };

inline FigureLanes WidestFigureLanes() {
#if OMBRISK_AVX2
    if (CpuHasAvx2()) {
        return FigureLanes::Avx2;
    }
#endif
#if defined(__SSE2__)
    return FigureLanes::Sse2;
#else
    return FigureLanes::Scalar;
#endif
}

// One bit per entry: bit j for the entry `from + j`.
using EntryMask = std::conditional_t<sizeof(void*) == 8, uint64_t, uint32_t>;
constexpr int32_t kEntryMaskBits = 8 * sizeof(EntryMask);

inline int32_t LowestSetBit(uint32_t m) { return __builtin_ctz(m); }
inline int32_t LowestSetBit(uint64_t m) { return __builtin_ctzll(m); }
inline int32_t HighestSetBit(uint32_t m) { return 31 - __builtin_clz(m); }
inline int32_t HighestSetBit(uint64_t m) { return 63 - __builtin_clzll(m); }
// In registers: without a CPU guarantee of popcnt, GCC's builtin is a call
// into its runtime.
inline int32_t SetBits(uint32_t m) {
    m -= (m >> 1) & 0x55555555u;
    m = (m & 0x33333333u) + ((m >> 2) & 0x33333333u);
    m = (m + (m >> 4)) & 0x0F0F0F0Fu;
    return static_cast<int32_t>((m * 0x01010101u) >> 24);
}
inline int32_t SetBits(uint64_t m) {
    return SetBits(static_cast<uint32_t>(m)) + SetBits(static_cast<uint32_t>(m >> 32));
}

#if defined(__SSE2__)
namespace short_periods {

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
    intptr_t base = j - 1;     // the base of the entry before j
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
        results[PeriodEndOnly ? endA : j] =
            figure(values, static_cast<int32_t>(baseA), static_cast<int32_t>(endA));
    }
}

#if OMBRISK_AVX2
// With AVX2, for l - f >= 4: every entry from + f ... from + l - 1 is first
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
        figure.EndsAvx2(values, results, first, from + l - 1, ends);
    } else {
        figure.RunAvx2(values, results, first, from + l - 1);
    }
    // Bit k: entry first + k starts a period that it does not end.
    EntryMask longer = ours & ~ends & all;
    while (longer != 0) {
        const int32_t s = LowestSetBit(longer);
        longer &= longer - 1;
        const int32_t e = LowestSetBit(ours & ~((EntryMask{2} << s) - 1)) - 1;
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
#endif

}  // namespace short_periods

// The periods that start at entries from + j, for the set bits j of starts
// from f up to (not including) l, which is set too: each ends where the next
// starts. The period before from + f ended at from + f - 1. Results must
// share no memory with values, which are read ahead of results written, and
// the figure must read values (see figures.h). lanes is Sse2, or Avx2 where
// the CPU has it.
template <bool PeriodEndOnly, class Figure>
void WriteShortPeriods(const Figure& figure, FigureLanes lanes, const double* values, double* results,
                       int32_t from, EntryMask starts, int32_t f, int32_t l) {
#if OMBRISK_AVX2
    if (lanes == FigureLanes::Avx2 && l - f >= 4) {
        short_periods::AsOneEntryPeriods<PeriodEndOnly>(figure, values, results, from, starts, f, l);
        return;
    }
#endif
    const EntryMask ours = starts >> f;  // bit l - f is the highest set
    if ((ours & (ours + 1)) == 0) {
        // Every entry starts a period: a run of one-entry periods.
        const int32_t first = from + f;
        const int32_t last = from + l - 1;
        if (first == last) {
            results[first] = figure(values, first - 1, first);
            return;
        }
        short_periods::Pairs(figure, values, results, first, last);
        return;
    }
    short_periods::Gathered<PeriodEndOnly>(figure, values, results, from, starts, f, l);
}
#endif

}  // namespace ombrisk

#endif
