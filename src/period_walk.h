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
#include "key_array.h"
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

// Walks dates/values/results of count entries with the given figure and
// kernels; results of streamFrom entries or more (that share no memory with
// the other arrays) go straight to memory. The keys' source (DateKeys or
// KeyArray), the placement and the store policy are chosen here, once, and
// each choice is a writer compiled for it.
template <class Figure>
void PeriodWalk(const Kernels& kernels, const double* dates, const double* values, double* results, int32_t count,
                bool byYear, bool periodEndOnly, Figure figure, int32_t streamFrom = tuning::kStreamResultsFrom) {
    if (count <= 0) {
        return;
    }
    // Results that share memory with values or dates get their figures one
    // at a time, each read and write in the walk's order: with values ==
    // results, each base is the figure just written.
    const bool shared = ArraysOverlap(results, values, count) || ArraysOverlap(results, dates, count);
    const ShortPeriodsFn* shortPeriods = kernels.shortPeriods[static_cast<int>(Figure::kKind)];
    const auto write = [&](auto& keys, auto stores) {
        using Stores = decltype(stores);
        PeriodWriter<Stores, Figure> writer(values, results, count, figure,
                                            shared ? nullptr : shortPeriods[Stores::kPeriodEndOnly], stores);
        keys.Walk(writer);
        writer.Finish();
    };
    // Each source of keys gets a function of its own: with both inlined in
    // one, the 32-bit DLL's daily series of 10^7 entries got slower
    // (Ombrisk2 at period ends 1.30 against 1.03 ns an entry, best of four).
    const auto walk = [&](auto& keys) __attribute__((noinline)) {
#if defined(__SSE2__)
        if (!shared && count >= streamFrom && CanStream(results)) {
            if (periodEndOnly) {
                write(keys, StreamedStores<true>{});
            } else {
                write(keys, StreamedStores<false>{});
            }
            return;
        }
#else
        static_cast<void>(streamFrom);
#endif
        if (periodEndOnly) {
            write(keys, CachedStores<true>{});
        } else {
            write(keys, CachedStores<false>{});
        }
    };

    if (!ResultsOverlapUnreadDates(dates, results, count)) {
        DateKeys keys(dates, count, byYear, kernels);
        walk(keys);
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
    walk(keyArray);
    std::free(keys);
}

}  // namespace ombrisk

#endif
