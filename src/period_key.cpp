#include "period_key.h"

#include "calendar.h"

namespace ombrisk {

using namespace month_table;

int32_t PeriodKeyCursor::SlowMiss(double serial, double julian) {
    // Outside the calendar (and for NaN) the breakdown clamps; nothing to remember.
    if (!(julian >= static_cast<double>(kFirstJulianDay) && julian < static_cast<double>(kEndJulianDay))) {
        CalendarDate date{};
        date.serial = serial;
        SerialToCalendar(date);
        return byYear_ ? date.year : date.month;
    }
    // The Julian calendar and the Gregorian years before 1600.
    const MonthAndYear date = MonthAndYearOfJulianDay(static_cast<int32_t>(julian));
    int64_t first, end;
    if (byYear_) {
        first = FirstOfMonth(date.year, 1);
        end = FirstOfMonth(int64_t{date.year} + 1, 1);
    } else {
        first = FirstOfMonth(date.year, date.month);
        end = date.month == 12 ? FirstOfMonth(int64_t{date.year} + 1, 1) : FirstOfMonth(date.year, date.month + 1);
    }
    Remember(first, end, byYear_ ? date.year : date.month);
    return key_;
}

}  // namespace ombrisk
