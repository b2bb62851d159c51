// Breakdown of a serial date (day 0 = 30 December 1899) into a calendar date,
// and the constants of the calendar: each has its one home here.
#ifndef OMBRISK_CALENDAR_H
#define OMBRISK_CALENDAR_H

#include <cstdint>

#include "exact_math.h"

namespace ombrisk {

// The Julian date of serial 0, 30 December 1899 at midnight.
inline constexpr double kSerialZeroJulianDate = 2415018.5;
// The Julian Day Number of serial 0's day: a serial's whole day plus this is
// its Julian Day Number.
inline constexpr int32_t kSerialZeroJulianDay = 2415019;
static_assert(kSerialZeroJulianDate + 0.5 == kSerialZeroJulianDay, "the day of serial 0");

// The Julian Day Number of 15 October 1582, the first day of the Gregorian
// calendar: earlier days break down in the Julian calendar.
inline constexpr int32_t kGregorianReformDay = 2299161;

// The range the breakdown is defined for, as serials: 1 January -4712
// (Julian Day 0) to 28 February 5874774, the last day on which every
// intermediate integer of the breakdown fits in 32 bits.
inline constexpr int32_t kFirstSerial = -2415019;
inline constexpr int32_t kLastSerial = 2145023242;

// The same range as Julian Day Numbers: [kFirstJulianDay, kEndJulianDay).
inline constexpr int32_t kFirstJulianDay = kFirstSerial + kSerialZeroJulianDay;   // 0
inline constexpr int32_t kEndJulianDay = kLastSerial + kSerialZeroJulianDay + 1;  // 2147438262
static_assert(kFirstJulianDay == 0 && kEndJulianDay == 2147438262, "the range's ends");

// The breakdown's first step, the Julian date: two separate additions, in
// this order. The first one rounds, and that decides which day a serial just
// before midnight is on.
inline double JulianDate(double serial) { return (serial + kSerialZeroJulianDate) + 0.5; }

struct CalendarDate {
    double serial;  // input, left unchanged
    int32_t day;    // 1..31
    int32_t month;  // 1..12
    int32_t year;   // astronomical: 0 is 1 BC, -1 is 2 BC
};

// Julian Day Number arithmetic (Meeus): dates before 15 October 1582 come out
// in the Julian calendar, later ones in the Gregorian calendar.
//
// Defined for serials from kFirstSerial to kLastSerial. Serials below that
// range and NaN break down as 1 January -4712, serials above it (and
// +infinity) as 28 February 5874774: the input is clamped first, so no
// conversion or integer step can overflow.
void SerialToCalendar(CalendarDate& date);

// Julian Day Number of the first of a month, in the calendar in force on
// that day: Julian up to October 1582, Gregorian from November 1582. Defined
// for 1 January -4712 to 1 January 5874777, in unsigned 32-bit arithmetic
// (no 64-bit division on 32-bit targets): years count from 4801 BC and start
// in March, so every quotient is of a non-negative number.
constexpr int32_t FirstOfMonth(int32_t year, int32_t month) {
    const uint32_t early = month <= 2 ? 1 : 0;                         // January and February end the year before
    const uint32_t y = static_cast<uint32_t>(year + 4800) - early;     // [87, 5879577]
    const uint32_t m = static_cast<uint32_t>(month) + 12 * early - 3;  // [0, 11], March first
    const uint32_t days = 1 + (153 * m + 2) / 5 + 365 * y + y / 4;     // < 2^31
    if (year < 1582 || (year == 1582 && month <= 10)) {
        return static_cast<int32_t>(days - 32083);
    }
    return static_cast<int32_t>(days - y / 100 + y / 400 - 32045);
}
static_assert(FirstOfMonth(1582, 11) - 17 == kGregorianReformDay, "15 October 1582, 17 days before November");

}  // namespace ombrisk

#endif
