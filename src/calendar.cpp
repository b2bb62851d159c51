#include "calendar.h"

namespace ombrisk {

namespace {

constexpr double kFirst = static_cast<double>(kFirstJulianDay);
constexpr double kEnd = static_cast<double>(kEndJulianDay);

// Truncation toward zero. Every value converted here fits in int32_t once the
// input is clamped (the largest is D, 2147483357 at the top of the range),
// and an int32_t conversion is a single SSE2 instruction on 32-bit x86 too,
// where a 64-bit one would go through the x87 unit.
inline int32_t Trunc(double x) { return static_cast<int32_t>(x); }

}  // namespace

void SerialToCalendar(CalendarDate& date) {
    double j = JulianDate(date.serial);
    // `!(j >= first)` also catches NaN.
    if (!(j >= kFirst)) {
        j = kFirst;
    } else if (j >= kEnd) {
        j = kEnd - 1.0;
    }

    // Every product below is truncated before anything is added to it: there
    // is no a*b+c for a compiler to fuse into a multiply-add.
    const int32_t z = Trunc(j);  // [0, 2147438261]
    const double f = j - z;      // [0, 1)

    int32_t a = z;
    if (z >= kGregorianReformDay) {
        const int32_t alpha = Trunc((z - 1867216.25) / 36524.25);  // [11, 58744]
        a = z + (1 + alpha - alpha / 4);                           // <= 2147482320
    }
    // B reaches 2147483844 near the top of the range, past INT32_MAX: it is
    // kept as a double, where it and every difference below are exact.
    const double b = a + 1524.0;
    const int32_t c = Trunc((b - 122.1) / 365.25);  // [3, 5879490]
    const int32_t d = Trunc(365.25 * c);            // <= 2147483357
    const double bd = b - d;                        // [123, 488], whole
    const int32_t e = Trunc(bd / 30.6001);          // [4, 15]

    date.day = Trunc(bd - Trunc(30.6001 * e) + f);  // [1, 31]
    date.month = e < 14 ? e - 1 : e - 13;
    date.year = date.month > 2 ? c - 4716 : c - 4715;
}

}  // namespace ombrisk
