// Breakdown of a serial date (day 0 = 30 December 1899) into a calendar date.
#ifndef OMBRISK_CALENDAR_H
#define OMBRISK_CALENDAR_H

#include <cstdint>

namespace ombrisk {

// Julian Day Numbers bounding the range the breakdown is defined for:
// 1 January -4712, and the day after 28 February 5874774.
inline constexpr int64_t kFirstJulianDay = 0;
inline constexpr int64_t kEndJulianDay = 2147438262;

struct CalendarDate {
    double serial;  // input, left unchanged
    int32_t day;    // 1..31
    int32_t month;  // 1..12
    int32_t year;   // astronomical: 0 is 1 BC, -1 is 2 BC
};

// Julian Day Number arithmetic (Meeus): dates before 15 October 1582 come out
// in the Julian calendar, later ones in the Gregorian calendar.
//
// Defined for serials from -2415019 (1 January -4712) to 2145023242
// (28 February 5874774). Serials below that range and NaN break down as
// 1 January -4712, serials above it (and +infinity) as 28 February 5874774:
// the input is clamped first, so no conversion or integer step can overflow.
void SerialToCalendar(CalendarDate& date);

// Month and year of a whole Julian Day Number in [0, 2147438261], exactly as
// SerialToCalendar gives them for any serial on that day, in integer
// arithmetic only. Each of the breakdown's truncated quotients is the floor
// of a rational number that is never within its rounding error of an
// integer, so integer division gives the same values.
struct MonthAndYear {
    int32_t month;
    int32_t year;
};
MonthAndYear MonthAndYearOfJulianDay(int32_t julianDay);

}  // namespace ombrisk

#endif
