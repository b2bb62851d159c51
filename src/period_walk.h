// The entry point that both exported functions share, and the overlap tests
// that decide how it may write: one walk over the entries, keyed by calendar
// month or year, where a period is a maximal run of equal keys and gets one
// figure from its base and its end value.
#ifndef OMBRISK_PERIOD_WALK_H
#define OMBRISK_PERIOD_WALK_H

#include <cstdint>
#include <cstdlib>

#include "figures.h"
#include "kernels.h"
#include "key_walk.h"
#include "period_writer.h"
#include "result_stores.h"
#include "tuning.h"

namespace ombrisk {

// True when writing results could change a date before it is read. Dates are
// read ahead of the period being written, never behind it, so results that
// start at or below dates never can; results that start inside dates can.
inline bool ResultsOverlapUnreadDates(const double* dates, const double* results, int32_t count) {
    const auto d = reinterpret_cast<uintptr_t>(dates);
    const auto r = reinterpret_cast<uintptr_t>(results);
    return r > d && (r - d) / sizeof(double) < static_cast<uintptr_t>(count);
}

// True when the count entries from a and from b share any memory.
inline bool ArraysOverlap(const double* a, const double* b, int32_t count) {
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    return (x > y ? x - y : y - x) / sizeof(double) < static_cast<uintptr_t>(count);
}

template <bool PeriodEndOnly, class Stores, class Keys, class Figure>
void WalkWith(Keys& keys, const double* values, double* results, int32_t count, Figure figure,
              ShortPeriodsFn shortPeriods) {
    PeriodWriter<PeriodEndOnly, Stores, Figure> writer(values, results, count, figure, shortPeriods);
    keys.Walk(writer);
    writer.Finish();
}

// One walk over count entries whose keys come from `keys` (DateKeys or
// KeyArray): the placement and the store policy are chosen here, once.
template <bool PeriodEndOnly, class Keys, class Figure>
void WalkPeriods(Keys& keys, const double* values, double* results, int32_t count, Figure figure,
                 ShortPeriodsFn shortPeriods, bool stream) {
#if defined(__SSE2__)
    if (stream && StreamedStores<PeriodEndOnly>::CanStream(results)) {
        WalkWith<PeriodEndOnly, StreamedStores<PeriodEndOnly>>(keys, values, results, count, figure, shortPeriods);
        return;
    }
#else
    static_cast<void>(stream);
#endif
    WalkWith<PeriodEndOnly, CachedStores<PeriodEndOnly>>(keys, values, results, count, figure, shortPeriods);
}

template <class Keys, class Figure>
void WalkPeriods(Keys& keys, const double* values, double* results, int32_t count, bool periodEndOnly, Figure figure,
                 const Kernels& kernels, bool shared, bool stream) {
    // Results that share memory with values or dates get their figures one
    // at a time, each read and write in the walk's order: with values ==
    // results, each base is the figure just written.
    const auto kind = static_cast<int>(Figure::kKind);
    if (periodEndOnly) {
        WalkPeriods<true>(keys, values, results, count, figure, shared ? nullptr : kernels.shortPeriods[kind][1],
                          stream);
    } else {
        WalkPeriods<false>(keys, values, results, count, figure, shared ? nullptr : kernels.shortPeriods[kind][0],
                           stream);
    }
}

// Walks dates/values/results of count entries with the given figure and
// kernels; results of streamFrom entries or more (that share no memory with
// the other arrays) go straight to memory.
template <class Figure>
void PeriodWalk(const Kernels& kernels, const double* dates, const double* values, double* results, int32_t count,
                bool byYear, bool periodEndOnly, Figure figure, int32_t streamFrom = tuning::kStreamResultsFrom) {
    if (count <= 0) {
        return;
    }
    const bool shared = ArraysOverlap(results, values, count) || ArraysOverlap(results, dates, count);
    const bool stream = !shared && count >= streamFrom;
    if (!ResultsOverlapUnreadDates(dates, results, count)) {
        DateKeys keys(dates, count, byYear, kernels);
        WalkPeriods(keys, values, results, count, periodEndOnly, figure, kernels, shared, stream);
        return;
    }
    // Every key is worked out before the first figure is written.
    auto* keys = static_cast<int32_t*>(std::calloc(static_cast<size_t>(count), sizeof(int32_t)));
    if (keys == nullptr) {
        // Nothing can be reported; leave results exactly as the caller had them.
        return;
    }
    ComputePeriodKeys(kernels, dates, count, byYear, keys);
    KeyArray keyArray(keys, count);
    WalkPeriods(keyArray, values, results, count, periodEndOnly, figure, kernels, shared, stream);
    std::free(keys);
}

}  // namespace ombrisk

#endif
