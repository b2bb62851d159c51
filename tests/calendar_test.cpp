#include "calendar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

using ombrisk::CalendarDate;
using ombrisk::SerialToCalendar;

struct Ymd {
    int32_t year;
    int32_t month;
    int32_t day;
    bool operator==(const Ymd& o) const { return year == o.year && month == o.month && day == o.day; }
};

std::ostream& operator<<(std::ostream& os, const Ymd& d) { return os << d.year << '-' << d.month << '-' << d.day; }

Ymd Breakdown(double serial) {
    CalendarDate date{};
    date.serial = serial;
    SerialToCalendar(date);
    EXPECT_EQ(std::memcmp(&date.serial, &serial, sizeof serial), 0) << "serial must be left unchanged";
    return {date.year, date.month, date.day};
}

struct Case {
    double serial;
    Ymd expected;
};

TEST(SerialToCalendar, KnownDates) {
    const Case cases[] = {
        {0, {1899, 12, 30}},
        {1, {1899, 12, 31}},
        {2, {1900, 1, 1}},
        {60, {1900, 2, 28}},  // 1900 is no leap year
        {61, {1900, 3, 1}},
        {36585, {2000, 2, 29}},
        {38046, {2004, 2, 29}},
        {73109, {2100, 2, 28}},
        {73110, {2100, 3, 1}},
        {38353, {2005, 1, 1}},
        {38717.99, {2005, 12, 31}},
        // The first addition rounds to the spacing of doubles near 2.4e6.
        {38352.9999999998, {2005, 1, 1}},
        {38352.9999999997, {2004, 12, 31}},
        {-1, {1899, 12, 29}},
        {-0.5, {1899, 12, 29}},
        {-0.25, {1899, 12, 29}},
        {-115858, {1582, 10, 15}},  // first Gregorian day
        {-115859, {1582, 10, 4}},   // last Julian day
        {-693595, {1, 1, 1}},
        {-693596, {0, 12, 31}},
        {-2415019, {-4712, 1, 1}},  // Julian Day 0
        {2958465, {9999, 12, 31}},
        {2145023242.75, {5874774, 2, 28}},  // top of the defined range
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Breakdown(c.serial), c.expected) << "serial " << c.serial;
    }
}

TEST(SerialToCalendar, OutsideTheRangeClampsToItsEnds) {
    const double inf = std::numeric_limits<double>::infinity();
    const Ymd first{-4712, 1, 1};
    const Ymd last{5874774, 2, 28};
    const Case cases[] = {
        {std::nan(""), first}, {-inf, first},          {-1e300, first},
        {-2415019.5, first},   {-2415020, first},      {-3e9, first},
        {inf, last},           {1e300, last},          {2145023243, last},
        {4e9, last},           {-std::nan(""), first}, {std::numeric_limits<double>::max(), last},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Breakdown(c.serial), c.expected) << "serial " << c.serial;
    }
}

// An independent calendar in integer arithmetic, from a Julian Day Number.
Ymd GregorianFromJulianDay(int64_t jdn) {
    const int64_t z = jdn - 2440588 + 719468;  // days since 0000-03-01
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return {static_cast<int32_t>(y), static_cast<int32_t>(m), static_cast<int32_t>(d)};
}

Ymd JulianCalendarFromJulianDay(int64_t jdn) {
    const int64_t c = jdn + 32082;
    const int64_t d = (4 * c + 3) / 1461;
    const int64_t e = c - 1461 * d / 4;
    const int64_t m = (5 * e + 2) / 153;
    return {static_cast<int32_t>(d - 4800 + m / 10), static_cast<int32_t>(m + 3 - 12 * (m / 10)),
            static_cast<int32_t>(e - (153 * m + 2) / 5 + 1)};
}

Ymd ReferenceDate(int64_t jdn) {
    return jdn < 2299161 ? JulianCalendarFromJulianDay(jdn) : GregorianFromJulianDay(jdn);
}

constexpr int64_t kSerialZeroJulianDay = 2415019;

void ExpectMatchesReference(int64_t jdn, double fraction) {
    const double serial = static_cast<double>(jdn - kSerialZeroJulianDay) + fraction;
    const Ymd got = Breakdown(serial);
    const Ymd want = ReferenceDate(jdn);
    if (!(got == want)) {
        ADD_FAILURE() << "Julian Day " << jdn << " + " << fraction << ": got " << got << ", want " << want;
    }
}

TEST(SerialToCalendar, EveryDayFromJulianDayZeroToYear9999MatchesIntegerCalendar) {
    const int64_t last = 2958465 + kSerialZeroJulianDay;
    for (int64_t jdn = 0; jdn <= last && !HasFailure(); ++jdn) {
        ExpectMatchesReference(jdn, 0.0);
        ExpectMatchesReference(jdn, 0.75);
    }
}

TEST(SerialToCalendar, SampleUpToTheTopOfTheRangeMatchesIntegerCalendar) {
    const int64_t top = 2145023242 + kSerialZeroJulianDay;
    for (int64_t jdn = 2958466 + kSerialZeroJulianDay; jdn <= top && !HasFailure(); jdn += 9973) {
        ExpectMatchesReference(jdn, 0.5);
    }
    for (int64_t jdn = top - 2000; jdn <= top && !HasFailure(); ++jdn) {
        ExpectMatchesReference(jdn, 0.0);
    }
}

}  // namespace
