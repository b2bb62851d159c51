#include "date_key.h"

namespace ombrisk {

int32_t ClampedKey(double julian, bool byYear) {
    // `!(julian >= 0)` also catches NaN.
    if (!(julian >= 0.0)) {
        return byYear ? -4712 : 1;
    }
    return byYear ? 5874774 : 2;
}

int32_t KeyOfDate(double serial, bool byYear) {
    const double julian = JulianDate(serial);
    const uint32_t day = WholeDay(julian);
    if (!InCalendar(day)) {
        return ClampedKey(julian, byYear);
    }
    const MonthAndYear date = MonthAndYearOfDay(day);
    return byYear ? date.year : date.month;
}

}  // namespace ombrisk
