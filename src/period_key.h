// Period keys of serial dates: the month (1..12) or the year of each date,
// exactly as the calendar breakdown gives them.
#ifndef OMBRISK_PERIOD_KEY_H
#define OMBRISK_PERIOD_KEY_H

#include <cstdint>

#include "month_table.h"
#include "span_scan.h"

namespace ombrisk {

// A key depends only on the date's whole Julian Day Number, so the cursor
// remembers the span of days that share the last key it worked out (a whole
// month or year) and answers dates inside it with two comparisons: a sorted
// series pays for one breakdown per period, not one per entry.
class PeriodKeyCursor {
public:
    explicit PeriodKeyCursor(bool byYear) : byYear_(byYear) {}

    int32_t KeyOf(double serial) {
        const double julian = JulianDate(serial);
        if (InSpan(julian, first_, end_)) {
            missStreak_ = 0;
            return key_;
        }
        if (InSpan(julian, end_, nextEnd_)) {
            missStreak_ = 0;
            MoveToNextSpan();
            return key_;
        }
        return Miss(serial, julian);
    }

    // keys[j] = the key of dates[j], for j in [0, n), with nothing
    // remembered: for dates in no order.
    void KeysOf(const double* dates, int32_t n, int32_t* keys) {
        if (byYear_) {
            KeysOf<true>(dates, n, keys);
        } else {
            KeysOf<false>(dates, n, keys);
        }
    }

    // The key of the span the cursor remembers.
    int32_t SpanKey() const { return key_; }

    // How many of dates[0..n), from the first on, fall in the remembered span.
    int32_t CountInSpan(const double* dates, int32_t n) {
        const int32_t k = CountLeadingInSpan(dates, n, first_, end_);
        if (k > 0) {
            missStreak_ = 0;
        }
        return k;
    }

private:
    // A miss right after a hit starts a new span: the series is likely sorted.
    // Misses in a row only work out the key, and refresh the span now and then,
    // so that unsorted dates do not pay for spans they never use.
    int32_t Miss(double serial, double julian) {
        using namespace month_table;
        const uint32_t since = DaysSinceCycleStart(julian);
        if (since >= kCycleRangeDays) {
            return SlowMiss(serial, julian);
        }
        const CycleMonth month = LocateInCycle(since);
        const int32_t key = CycleKey(month, byYear_);
        if (missStreak_++ % 8 == 0) {
            int64_t first, end;
            CycleSpan(month, byYear_, first, end);
            Remember(first, end, key);
        }
        return key;
    }

    int32_t SlowMiss(double serial, double julian);

    template <bool ByYear>
    void KeysOf(const double* dates, int32_t n, int32_t* keys) {
        using namespace month_table;
        for (int32_t j = 0; j < n; ++j) {
            const double julian = JulianDate(dates[j]);
            const uint32_t since = DaysSinceCycleStart(julian);
            if (since < kCycleRangeDays) {
                keys[j] = CycleKey(LocateInCycle(since), ByYear);
            } else {
                keys[j] = SlowMiss(dates[j], julian);
            }
        }
    }

    void Remember(int64_t first, int64_t end, int32_t key) {
        first_ = static_cast<double>(first);
        end_ = static_cast<double>(end < kEndJulianDay ? end : kEndJulianDay);
        key_ = key;
        FindNextSpan();
    }

    // A sorted series goes on into the span right after the remembered one,
    // so that one is worked out ahead, while the current span is scanned.
    void FindNextSpan() {
        using namespace month_table;
        nextEnd_ = end_;  // empty: before 1600, and past the top of the range
        const uint32_t since = DaysSinceCycleStart(end_);
        if (since < kCycleRangeDays) {
            const CycleMonth month = LocateInCycle(since);
            int64_t first, end;
            CycleSpan(month, byYear_, first, end);
            nextEnd_ = static_cast<double>(end < kEndJulianDay ? end : kEndJulianDay);
            nextKey_ = CycleKey(month, byYear_);
        }
    }

    void MoveToNextSpan() {
        first_ = end_;
        end_ = nextEnd_;
        key_ = nextKey_;
        FindNextSpan();
    }

    bool byYear_;
    // Julian dates [first_, end_) have key_; empty until the first miss.
    double first_ = 1.0;
    double end_ = 0.0;
    int32_t key_ = 0;
    // Julian dates [end_, nextEnd_) have nextKey_.
    double nextEnd_ = 0.0;
    int32_t nextKey_ = 0;
    uint32_t missStreak_ = 0;
};

}  // namespace ombrisk

#endif
