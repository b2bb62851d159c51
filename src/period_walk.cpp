#include "period_walk.h"

#include "calendar.h"

namespace ombrisk {

void ComputePeriodKeys(const double* dates, int32_t count, bool byYear, int32_t* keys) {
    CalendarDate date{};
    for (int32_t i = 0; i < count; ++i) {
        date.serial = dates[i];
        SerialToCalendar(date);
        keys[i] = byYear ? date.year : date.month;
    }
}

}  // namespace ombrisk
