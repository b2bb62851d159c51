// Where a day falls among the months of the calendar: the first day of
// every month, in the calendar in force on it, and a table of one 400-year
// Gregorian cycle for fast lookups.
#ifndef OMBRISK_MONTH_TABLE_H
#define OMBRISK_MONTH_TABLE_H

#include <cstdint>

#include "calendar.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ombrisk {
namespace month_table {

// Julian Day Number of the first of a month, in the calendar in force on
// that day: Julian up to October 1582, Gregorian from November 1582. Years
// count from 4801 BC and start in March, so every division is of a
// non-negative number.
constexpr int64_t FirstOfMonth(int64_t year, int64_t month) {
    const int64_t early = month <= 2 ? 1 : 0;  // January and February end the year before
    const int64_t y = year + 4800 - early;
    const int64_t m = month + 12 * early - 3;
    const int64_t days = 1 + (153 * m + 2) / 5 + 365 * y + y / 4;
    if (year < 1582 || (year == 1582 && month <= 10)) {
        return days - 32083;
    }
    return days - y / 100 + y / 400 - 32045;
}

// The Gregorian calendar repeats every 400 years, 146097 days. From 1600 on,
// a date's month is found in a table of one such cycle, the first days of
// the months from December 1599 to January 2000: one multiplication gives
// the month or the one before it, and one comparison tells which.
constexpr int64_t kCycleDays = 146097;
constexpr int32_t kCycleFirstYear = 1600;
constexpr int32_t kCycleFirstDay = 2305448;  // 1 January 1600
constexpr uint32_t kCycleMonths = 12 * 400;

struct CycleMonthStarts {
    // day[m]: the first day of month m - 1 of the cycle, counted from its first day.
    int32_t day[kCycleMonths + 2];
};

constexpr CycleMonthStarts MakeCycleMonthStarts() {
    CycleMonthStarts t{};
    t.day[0] = static_cast<int32_t>(FirstOfMonth(kCycleFirstYear - 1, 12) - kCycleFirstDay);
    for (uint32_t m = 0; m <= kCycleMonths; ++m) {
        t.day[m + 1] = static_cast<int32_t>(FirstOfMonth(kCycleFirstYear + m / 12, m % 12 + 1) - kCycleFirstDay);
    }
    return t;
}

inline constexpr CycleMonthStarts kCycle = MakeCycleMonthStarts();
static_assert(kCycle.day[1] == 0 && kCycle.day[kCycleMonths + 1] == kCycleDays, "one whole cycle");

// ((dayInCycle * kEstimateFactor + kEstimateOffset) >> 32) is the table index
// of the month that holds the day, or the index before it, for every day of
// the cycle (checked for all 146097 when the table was made, and by tests).
constexpr uint64_t kEstimateFactor = 141107652;
constexpr uint64_t kEstimateOffset = uint64_t{1} << 31;

// A day from 1 January 1600 on, located in the cycle table.
struct CycleMonth {
    uint32_t index;   // kCycle.day[index] is the first day of its month, in its cycle
    uint32_t cycles;  // whole cycles since 1600
    uint32_t month() const { return index - 1; }  // months since January of the cycle's first year
};

// The days from 1 January 1600 to the end of the range.
constexpr uint32_t kCycleRangeDays = static_cast<uint32_t>(kEndJulianDay - kCycleFirstDay);

// The whole days from 1 January 1600 to a Julian date: below kCycleRangeDays
// exactly when the date is from 1600 on and within the range. Julian dates
// outside it (NaN too) give kCycleRangeDays or more; SSE2's conversion gives
// INT32_MIN for them, where a C++ conversion would be undefined.
inline uint32_t DaysSinceCycleStart(double julian) {
#if defined(__SSE2__)
    const int32_t whole = _mm_cvttsd_si32(_mm_set_sd(julian));
    return static_cast<uint32_t>(whole) - static_cast<uint32_t>(kCycleFirstDay);
#else
    if (!(julian >= kCycleFirstDay && julian < static_cast<double>(kEndJulianDay))) {
        return kCycleRangeDays;
    }
    return static_cast<uint32_t>(static_cast<int32_t>(julian) - kCycleFirstDay);
#endif
}

// `sinceCycles` = the days since 1 January 1600, below kCycleRangeDays.
inline CycleMonth LocateInCycle(uint32_t sinceCycles) {
    const uint32_t cycles = sinceCycles / kCycleDays;
    const auto dayInCycle = static_cast<int32_t>(sinceCycles % kCycleDays);
    auto index = static_cast<uint32_t>((static_cast<uint64_t>(dayInCycle) * kEstimateFactor + kEstimateOffset) >> 32);
    index += dayInCycle >= kCycle.day[index + 1] ? 1 : 0;
    return {index, cycles};
}

// The calendar month (1..12) of every table index.
struct CycleMonthNumbers {
    uint8_t month[kCycleMonths + 2];
};

constexpr CycleMonthNumbers MakeCycleMonthNumbers() {
    CycleMonthNumbers t{};
    t.month[0] = 12;
    for (uint32_t m = 0; m <= kCycleMonths; ++m) {
        t.month[m + 1] = static_cast<uint8_t>(m % 12 + 1);
    }
    return t;
}

inline constexpr CycleMonthNumbers kCycleMonthNumbers = MakeCycleMonthNumbers();

inline int32_t CycleKey(const CycleMonth& m, bool byYear) {
    return byYear ? kCycleFirstYear + static_cast<int32_t>(400 * m.cycles + m.month() / 12)
                  : kCycleMonthNumbers.month[m.index];
}

// The days [first, end) of the month or year that holds m.
inline void CycleSpan(const CycleMonth& m, bool byYear, int64_t& first, int64_t& end) {
    const int64_t shift = kCycleFirstDay + int64_t{m.cycles} * kCycleDays;
    const uint32_t from = byYear ? m.index - m.month() % 12 : m.index;
    first = kCycle.day[from] + shift;
    end = kCycle.day[from + (byYear ? 12 : 1)] + shift;
}

}  // namespace month_table
}  // namespace ombrisk

#endif
