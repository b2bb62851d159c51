// The key cursor against the date breakdown, shared by the tests and the
// whole-range check.
#ifndef OMBRISK_TESTS_CURSOR_CHECK_H
#define OMBRISK_TESTS_CURSOR_CHECK_H

#include <cstdint>

#include "calendar.h"
#include "period_key.h"

namespace ombrisk_test {

constexpr int64_t kSerialZeroJulianDay = 2415019;
constexpr int64_t kTopJulianDay = 2145023242 + kSerialZeroJulianDay;

inline int32_t BreakdownKey(double serial, bool byYear) {
    ombrisk::CalendarDate date{};
    date.serial = serial;
    ombrisk::SerialToCalendar(date);
    return byYear ? date.year : date.month;
}

// Feeds the days [first, last] in order, at several times of day, through one
// cursor per key kind; returns the first day that disagrees, or -1.
inline int64_t FirstMismatchInOrder(int64_t first, int64_t last) {
    ombrisk::PeriodKeyCursor months(false), years(true);
    for (int64_t jdn = first; jdn <= last; ++jdn) {
        for (double fraction : {0.0, 0.5, 0.9999}) {
            const double serial = static_cast<double>(jdn - kSerialZeroJulianDay) + fraction;
            if (months.KeyOf(serial) != BreakdownKey(serial, false) ||
                years.KeyOf(serial) != BreakdownKey(serial, true)) {
                return jdn;
            }
        }
    }
    return -1;
}

}  // namespace ombrisk_test

#endif
