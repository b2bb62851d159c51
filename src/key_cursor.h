// The key cursor: period keys of serial dates, the month (1..12) or the year
// of each date, exactly as the calendar breakdown gives them, answered from
// the span of days it remembers.
#ifndef OMBRISK_KEY_CURSOR_H
#define OMBRISK_KEY_CURSOR_H

#include <cstdint>

#include "calendar.h"
#include "date_key.h"
#include "kernels.h"
#include "tuning.h"

namespace ombrisk {

// A key depends only on the date's whole Julian Day Number, so the cursor
// remembers the span of days that share the last key it worked out (a whole
// month or year) and answers dates inside it with two comparisons: a sorted
// series pays for one breakdown per period, not one per entry.
class PeriodKeyCursor {
public:
    PeriodKeyCursor(bool byYear, const Kernels& kernels)
        : byYear_(byYear), blockKeys_(kernels.blockKeys), countInSpan_(kernels.countInSpan) {}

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
        return Miss(julian);
    }

    // keys[j] = the key of dates[j], for j in [0, n), with nothing
    // remembered: for dates in no order.
    void KeysOf(const double* dates, int32_t n, int32_t* keys) const { blockKeys_(dates, n, byYear_, keys); }

    // The key of the span the cursor remembers.
    int32_t SpanKey() const { return key_; }

    // How many of dates[0..n), from the first on, fall in the remembered span.
    int32_t CountInSpan(const double* dates, int32_t n) {
        const int32_t k = countInSpan_(dates, n, first_, end_);
        if (k > 0) {
            missStreak_ = 0;
        }
        return k;
    }

private:
    // A month, or a year (month 1).
    struct Period {
        int32_t year;
        int32_t month;
    };

    // A miss right after a hit starts a new span: the series is likely sorted.
    // Misses in a row only work out the key, and refresh the span now and then,
    // so that unsorted dates do not pay for spans they never use.
    int32_t Miss(double julian) {
        const uint32_t day = WholeDay(julian);
        if (!InCalendar(day)) {
            return ClampedKey(julian, byYear_);  // clamped: nothing to remember
        }
        const MonthAndYear date = MonthAndYearOfDay(day);
        if (missStreak_++ % tuning::kMissesPerSpan == 0) {
            Remember({date.year, byYear_ ? 1 : date.month});
        }
        return byYear_ ? date.year : date.month;
    }

    int32_t KeyOfPeriod(Period p) const { return byYear_ ? p.year : p.month; }

    Period After(Period p) const {
        if (byYear_ || p.month == 12) {
            return {p.year + 1, 1};
        }
        return {p.year, p.month + 1};
    }

    // The first Julian date of a period, or the end of the range.
    static double Start(Period p) {
        const int32_t first = FirstOfMonth(p.year, p.month);
        return static_cast<double>(first < kEndJulianDay ? first : kEndJulianDay);
    }

    void Remember(Period p) {
        first_ = Start(p);
        key_ = KeyOfPeriod(p);
        next_ = After(p);
        end_ = Start(next_);
        FindNextSpan();
    }

    // A sorted series goes on into the span right after the remembered one,
    // so that one is worked out ahead, while the current span is scanned:
    // it is the next period, so only where it ends takes any arithmetic.
    void FindNextSpan() {
        nextKey_ = KeyOfPeriod(next_);
        nextEnd_ = Start(After(next_));  // empty past the top of the range
    }

    void MoveToNextSpan() {
        first_ = end_;
        end_ = nextEnd_;
        key_ = nextKey_;
        next_ = After(next_);
        FindNextSpan();
    }

    // `!(julian >= first && julian < end)` for NaN too.
    static bool InSpan(double julian, double first, double end) { return julian >= first && julian < end; }

    bool byYear_;
    BlockKeysFn blockKeys_;
    CountInSpanFn countInSpan_;
    // Julian dates [first_, end_) have key_; empty until the first miss.
    double first_ = 1.0;
    double end_ = 0.0;
    int32_t key_ = 0;
    // Julian dates [end_, nextEnd_) are the period next_, with nextKey_.
    Period next_{0, 1};
    double nextEnd_ = 0.0;
    int32_t nextKey_ = 0;
    uint32_t missStreak_ = 0;
};

}  // namespace ombrisk

#endif
