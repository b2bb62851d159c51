// The period walk shared by both exported functions: entries are keyed by
// calendar month or year, a period is a maximal run of equal keys, and each
// period gets one figure computed from its base and its end value.
#ifndef OMBRISK_PERIOD_WALK_H
#define OMBRISK_PERIOD_WALK_H

#include <cstdint>
#include <cstdlib>

namespace ombrisk {

// Fills keys[0..count) with the month (1..12) or, when byYear, the year of
// each date. count must be positive.
void ComputePeriodKeys(const double* dates, int32_t count, bool byYear, int32_t* keys);

// Walks dates/values/results of count entries. figure(values, baseIndex,
// endIndex) gives a period's figure; it reads values itself, so that a figure
// that does not need them leaves them unread.
template <class Figure>
void PeriodWalk(const double* dates, const double* values, double* results, int32_t count,
                bool byYear, bool periodEndOnly, Figure figure) {
    if (count <= 0) {
        return;
    }
    // Every key is computed before the first figure is written: results may
    // share memory with dates.
    auto* keys = static_cast<int32_t*>(std::calloc(static_cast<size_t>(count), sizeof(int32_t)));
    if (keys == nullptr) {
        // Nothing can be reported; leave results exactly as the caller had them.
        return;
    }
    ComputePeriodKeys(dates, count, byYear, keys);

    int32_t start = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (i + 1 < count && keys[i + 1] == keys[start]) {
            continue;
        }
        // The first period is measured from its own first value.
        const double value = figure(values, start > 0 ? start - 1 : 0, i);
        if (periodEndOnly) {
            results[i] = value;
        } else {
            for (int32_t j = start; j <= i; ++j) {
                results[j] = value;
            }
        }
        start = i + 1;
    }
    std::free(keys);
}

}  // namespace ombrisk

#endif
