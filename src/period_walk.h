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

// Keys of a series read straight from its dates. Long periods are answered
// span by span by the cursor; once periods keep coming one or two entries
// long (monthly data, dates in no order), keys are worked out a block at a
// time instead, in a loop with nothing else in it, until a long period
// shows up again.
class DateKeys {
public:
    DateKeys(const double* dates, int32_t count, bool byYear) : dates_(dates), count_(count), cursor_(byYear) {}

    int32_t First() { return cursor_.KeyOf(dates_[0]); }

    // The last entry of the period that starts at `start` with `key`; sets
    // nextKey to the key of the entry after it, if there is one.
    __attribute__((always_inline)) int32_t PeriodEnd(int32_t start, int32_t key, int32_t& nextKey) {
        int32_t i = start + 1;
        while (i < count_) {
            if (i < blockEnd_ || (shortPeriods_ >= kShortPeriodsInARow && FillBlock(i))) {
                int32_t j = i - blockBegin_;
                const int32_t n = blockEnd_ - blockBegin_;
                while (j < n && block_[j] == key) {
                    ++j;
                }
                i = blockBegin_ + j;
                if (j < n) {
                    nextKey = block_[j];
                    if (i - start > kLongPeriod) {
                        shortPeriods_ = 0;
                    }
                    return i - 1;
                }
                continue;
            }
            nextKey = cursor_.KeyOf(dates_[i]);
            if (nextKey != key) {
                shortPeriods_ = i - start <= 2 ? shortPeriods_ + 1 : 0;
                return i - 1;
            }
            ++i;
            // One date more in the remembered span: the rest of it is likely
            // to follow, and is scanned in one go.
            if (cursor_.SpanKey() == key) {
                i += cursor_.CountInSpan(dates_ + i, count_ - i);
            }
        }
        return count_ - 1;
    }

private:
    static constexpr int32_t kBlock = 128;
    static constexpr int32_t kLongPeriod = 16;
    static constexpr int32_t kShortPeriodsInARow = 16;

    // Keys of the entries [from, from + kBlock), or up to the last one.
    __attribute__((noinline)) bool FillBlock(int32_t from) {
        const int32_t n = count_ - from < kBlock ? count_ - from : kBlock;
        cursor_.KeysOf(dates_ + from, n, block_);
        blockBegin_ = from;
        blockEnd_ = from + n;
        return true;
    }

    const double* dates_;
    int32_t count_;
    PeriodKeyCursor cursor_;
    // block_[j] is the key of entry blockBegin_ + j, for entries before blockEnd_.
    int32_t blockBegin_ = 0;
    int32_t blockEnd_ = 0;
    int32_t shortPeriods_ = 0;  // in a row, ended by the cursor
    int32_t block_[kBlock];
};

// Keys worked out beforehand, one per entry.
class KeyArray {
public:
    KeyArray(const int32_t* keys, int32_t count) : keys_(keys), count_(count) {}

    int32_t First() const { return keys_[0]; }

    int32_t PeriodEnd(int32_t start, int32_t key, int32_t& nextKey) const {
        for (int32_t i = start + 1; i < count_; ++i) {
            if (keys_[i] != key) {
                nextKey = keys_[i];
                return i - 1;
            }
        }
        return count_ - 1;
    }

private:
    const int32_t* keys_;
    int32_t count_;
};

// A figure reads only a period's first and last values. Periods this long
// or longer leave them too far apart for the hardware to see a stream in
// them; guessing that the next period is as
// long as this one fetches its last value, and the results line it will
// write, while this one is written.
constexpr int32_t kSparseValues = 8;
inline void PrefetchNextPeriodEnd(const double* values, const double* results, int32_t count, int32_t start,
                                  int32_t end) {
    const int64_t guess = int64_t{end} + (end - start) + 1;
    const int64_t at = guess < count ? guess : count - 1;
    __builtin_prefetch(values + at);
    __builtin_prefetch(results + at, 1);
}

// One walk over count entries whose keys come from `keys` (DateKeys or
// KeyArray). figure(values, baseIndex, endIndex) gives a period's figure and
// reads values itself, so that a figure that does not need them leaves them
// unread; it is called once the period's end is known and before its results
// are written.
template <bool PeriodEndOnly, class Keys, class Figure>
void WalkPeriods(Keys& keys, const double* values, double* results, int32_t count, Figure figure) {
    int32_t key = keys.First();
    int32_t start = 0;
    int32_t base = 0;  // the first period is measured from its own first value
    while (start < count) {
        int32_t nextKey = key;
        const int32_t end = keys.PeriodEnd(start, key, nextKey);
        if (end - start >= kSparseValues) {
            PrefetchNextPeriodEnd(values, results, count, start, end);
        }
        const double value = figure(values, base, end);
        if (PeriodEndOnly) {
            results[end] = value;
        } else {
            for (int32_t j = start; j <= end; ++j) {
                results[j] = value;
            }
        }
        base = end;
        start = end + 1;
        key = nextKey;
    }
}

template <class Keys, class Figure>
void WalkPeriods(Keys& keys, const double* values, double* results, int32_t count, bool periodEndOnly,
                 Figure figure) {
    if (periodEndOnly) {
        WalkPeriods<true>(keys, values, results, count, figure);
    } else {
        WalkPeriods<false>(keys, values, results, count, figure);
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
        DateKeys keys(dates, count, byYear);
        WalkPeriods(keys, values, results, count, periodEndOnly, figure);
        return;
    }
    // Every key is computed before the first figure is written.
    auto* keys = static_cast<int32_t*>(std::calloc(static_cast<size_t>(count), sizeof(int32_t)));
    if (keys == nullptr) {
        // Nothing can be reported; leave results exactly as the caller had them.
        return;
    }
    ComputePeriodKeys(dates, count, byYear, keys);
    KeyArray keyArray(keys, count);
    WalkPeriods(keyArray, values, results, count, periodEndOnly, figure);
    std::free(keys);
}

}  // namespace ombrisk

#endif
