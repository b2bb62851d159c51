// The period walk shared by both exported functions: entries are keyed by
// calendar month or year, a period is a maximal run of equal keys, and each
// period gets one figure computed from its base and its end value.
#ifndef OMBRISK_PERIOD_WALK_H
#define OMBRISK_PERIOD_WALK_H

#include <cstdint>
#include <cstdlib>

#include "period_key.h"

namespace ombrisk {

// Fills keys[0..count) with the period key of each date.
void ComputePeriodKeys(const double* dates, int32_t count, bool byYear, int32_t* keys);

// True when writing results could change a date before it is read. Dates are
// read one entry ahead of the period being written, so results that start at
// or below dates never can; results that start inside dates can.
inline bool ResultsOverlapUnreadDates(const double* dates, const double* results, int32_t count) {
    const auto d = reinterpret_cast<uintptr_t>(dates);
    const auto r = reinterpret_cast<uintptr_t>(results);
    return r > d && (r - d) / sizeof(double) < static_cast<uintptr_t>(count);
}

// keyOf(i) gives entry i's key, asked once per entry in order. figure(values,
// baseIndex, endIndex) gives a period's figure and reads values itself, so
// that a figure that does not need them leaves them unread; it is called
// once the period's end is known and before its results are written.
template <class KeyOf, class Figure>
void WalkPeriods(KeyOf keyOf, const double* values, double* results, int32_t count, bool periodEndOnly,
                 Figure figure) {
    int32_t start = 0;
    int32_t startKey = keyOf(0);
    while (start < count) {
        int32_t end = start;
        int32_t nextKey = startKey;
        while (end + 1 < count) {
            nextKey = keyOf(end + 1);
            if (nextKey != startKey) {
                break;
            }
            ++end;
        }
        // The first period is measured from its own first value.
        const double value = figure(values, start > 0 ? start - 1 : 0, end);
        if (periodEndOnly) {
            results[end] = value;
        } else {
            for (int32_t j = start; j <= end; ++j) {
                results[j] = value;
            }
        }
        start = end + 1;
        startKey = nextKey;
    }
}

// Walks dates/values/results of count entries with the given figure.
template <class Figure>
void PeriodWalk(const double* dates, const double* values, double* results, int32_t count, bool byYear,
                bool periodEndOnly, Figure figure) {
    if (count <= 0) {
        return;
    }
    if (!ResultsOverlapUnreadDates(dates, results, count)) {
        PeriodKeyCursor cursor(byYear);
        WalkPeriods([&](int32_t i) { return cursor.KeyOf(dates[i]); }, values, results, count, periodEndOnly,
                    figure);
        return;
    }
    // Every key is computed before the first figure is written.
    auto* keys = static_cast<int32_t*>(std::calloc(static_cast<size_t>(count), sizeof(int32_t)));
    if (keys == nullptr) {
        // Nothing can be reported; leave results exactly as the caller had them.
        return;
    }
    ComputePeriodKeys(dates, count, byYear, keys);
    WalkPeriods([keys](int32_t i) { return keys[i]; }, values, results, count, periodEndOnly, figure);
    std::free(keys);
}

}  // namespace ombrisk

#endif
