// Period keys of serial dates: the month (1..12) or the year of each date,
// exactly as the calendar breakdown gives them.
#ifndef OMBRISK_PERIOD_KEY_H
#define OMBRISK_PERIOD_KEY_H

#include <cstdint>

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
        if (julian >= first_ && julian < end_) {
            return key_;
        }
        return Miss(serial, julian);
    }

    // The key of the span the cursor remembers.
    int32_t SpanKey() const { return key_; }

    // How many of dates[0..n), from the first on, fall in the remembered span.
    int32_t CountInSpan(const double* dates, int32_t n) const {
        const double first = first_;
        const double end = end_;
        int32_t k = 0;
        while (k < n) {
            const double julian = JulianDate(dates[k]);
            if (!(julian >= first && julian < end)) {
                break;
            }
            ++k;
        }
        return k;
    }

private:
    // The same two additions that the breakdown starts with.
    static double JulianDate(double serial) { return (serial + 2415018.5) + 0.5; }

    int32_t Miss(double serial, double julian);

    bool byYear_;
    // Julian dates [first_, end_) have key_; empty until the first miss.
    double first_ = 1.0;
    double end_ = 0.0;
    int32_t key_ = 0;
};

}  // namespace ombrisk

#endif
