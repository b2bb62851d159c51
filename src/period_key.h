// Period keys of serial dates: the month (1..12) or the year of each date,
// exactly as the calendar breakdown gives them.
#ifndef OMBRISK_PERIOD_KEY_H
#define OMBRISK_PERIOD_KEY_H

#include <cstdint>

namespace ombrisk {

// A key depends only on the date's whole Julian Day Number, so the cursor
// remembers the span of days that share the last key it broke down (a whole
// month or year) and answers dates inside it with two comparisons: a sorted
// series pays for one breakdown per period, not one per entry.
class PeriodKeyCursor {
public:
    explicit PeriodKeyCursor(bool byYear) : byYear_(byYear) {}

    int32_t KeyOf(double serial) {
        // The same two additions that the breakdown starts with.
        const double julian = (serial + 2415018.5) + 0.5;
        if (julian >= first_ && julian < end_) {
            return key_;
        }
        return Miss(serial, julian);
    }

private:
    int32_t Miss(double serial, double julian);

    bool byYear_;
    // Julian dates [first_, end_) have key_; empty until the first miss.
    double first_ = 1.0;
    double end_ = 0.0;
    int32_t key_ = 0;
};

}  // namespace ombrisk

#endif
