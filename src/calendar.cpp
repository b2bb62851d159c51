#include "calendar.h"

namespace ombrisk {

namespace {

// Julian Day Numbers bounding the defined range: 1 January -4712 and the day
// after 28 February 5874774.
constexpr double kFirstJulianDay = 0.0;
constexpr double kEndJulianDay = 2147438262.0;

// The first day of the Gregorian calendar, 15 October 1582.
constexpr int64_t kGregorianReform = 2299161;

// Truncation toward zero of a double known to lie well inside int64_t.
inline int64_t Trunc(double x) { return static_cast<int64_t>(x); }

}  // namespace

void SerialToCalendar(CalendarDate& date) {
    // Two separate additions: the first one rounds, and that decides which day
    // a serial a few microseconds before midnight falls on.
    double j = (date.serial + 2415018.5) + 0.5;
    // `!(j >= first)` also catches NaN.
    if (!(j >= kFirstJulianDay)) {
        j = kFirstJulianDay;
    } else if (j >= kEndJulianDay) {
        j = kEndJulianDay - 1.0;
    }

    // Intermediates are 64-bit: near the top of the range B exceeds INT32_MAX.
    const int64_t z = Trunc(j);
    const double f = j - static_cast<double>(z);

    int64_t a = z;
    if (z >= kGregorianReform) {
        const int64_t alpha = Trunc((static_cast<double>(z) - 1867216.25) / 36524.25);
        a = z + 1 + alpha - alpha / 4;
    }
    const int64_t b = a + 1524;
    const int64_t c = Trunc((static_cast<double>(b) - 122.1) / 365.25);
    const int64_t d = Trunc(365.25 * static_cast<double>(c));
    const int64_t e = Trunc(static_cast<double>(b - d) / 30.6001);

    const int64_t dayBase = b - d - Trunc(30.6001 * static_cast<double>(e));
    const int32_t month = static_cast<int32_t>(e < 14 ? e - 1 : e - 13);
    date.day = static_cast<int32_t>(Trunc(static_cast<double>(dayBase) + f));
    date.month = month;
    date.year = static_cast<int32_t>(month > 2 ? c - 4716 : c - 4715);
}

}  // namespace ombrisk
