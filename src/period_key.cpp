#include "period_key.h"

#include "calendar.h"

namespace ombrisk {

namespace {

// The Julian Day Number after the last day the breakdown is defined for.
constexpr int64_t kEndJulianDay = 2147438262;

int64_t FloorDiv(int64_t a, int64_t b) { return (a >= 0 ? a : a - (b - 1)) / b; }

// Julian Day Number of the first of a month, in the calendar in force on
// that day: Julian up to October 1582, Gregorian from November 1582.
int64_t FirstOfMonth(int64_t year, int64_t month) {
    const int64_t shifted = month <= 2 ? year - 1 : year;  // years start in March
    const int64_t m = month <= 2 ? month + 9 : month - 3;
    const int64_t days = (153 * m + 2) / 5 + 365 * shifted + FloorDiv(shifted, 4);
    if (year < 1582 || (year == 1582 && month <= 10)) {
        return days + 1721118;
    }
    return days - FloorDiv(shifted, 100) + FloorDiv(shifted, 400) + 1721120;
}

}  // namespace

int32_t PeriodKeyCursor::Miss(double serial, double julian) {
    CalendarDate date{};
    date.serial = serial;
    SerialToCalendar(date);
    const int32_t key = byYear_ ? date.year : date.month;

    // Outside the calendar (and for NaN) the breakdown clamps; nothing to remember.
    if (julian >= 0.0 && julian < static_cast<double>(kEndJulianDay)) {
        int64_t first, end;
        if (byYear_) {
            first = FirstOfMonth(date.year, 1);
            end = FirstOfMonth(int64_t{date.year} + 1, 1);
        } else {
            first = FirstOfMonth(date.year, date.month);
            end = date.month == 12 ? FirstOfMonth(int64_t{date.year} + 1, 1) : FirstOfMonth(date.year, date.month + 1);
        }
        first_ = static_cast<double>(first < 0 ? 0 : first);
        end_ = static_cast<double>(end > kEndJulianDay ? kEndJulianDay : end);
        key_ = key;
    }
    return key;
}

}  // namespace ombrisk
