#include "period_key.h"

#include "calendar.h"

namespace ombrisk {

namespace {

// The Julian Day Number after the last day the breakdown is defined for.
constexpr int64_t kEndJulianDay = 2147438262;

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

constexpr CycleMonthStarts kCycle = MakeCycleMonthStarts();
static_assert(kCycle.day[1] == 0 && kCycle.day[kCycleMonths + 1] == kCycleDays, "one whole cycle");

// ((dayInCycle * kEstimateFactor + kEstimateOffset) >> 32) is the table index
// of the month that holds the day, or the index before it, for every day of
// the cycle (checked for all 146097 when the table was made, and by tests).
constexpr uint64_t kEstimateFactor = 141107652;
constexpr uint64_t kEstimateOffset = uint64_t{1} << 31;

// The days [first, end) that share a key.
struct Span {
    int64_t first;
    int64_t end;
    int32_t key;
};

// From 1 January 1600 on.
Span CycleSpan(int32_t day, bool byYear) {
    const auto sinceCycles = static_cast<uint32_t>(day - kCycleFirstDay);
    const uint32_t cycles = sinceCycles / kCycleDays;
    const auto dayInCycle = static_cast<int32_t>(sinceCycles % kCycleDays);
    auto index = static_cast<uint32_t>((static_cast<uint64_t>(dayInCycle) * kEstimateFactor + kEstimateOffset) >> 32);
    index += dayInCycle >= kCycle.day[index + 1] ? 1 : 0;
    const uint32_t month = index - 1;  // months since January of the cycle's first year
    const uint32_t monthOfYear = month % 12;
    const int64_t shift = kCycleFirstDay + int64_t{cycles} * kCycleDays;
    if (byYear) {
        const uint32_t january = index - monthOfYear;
        return {kCycle.day[january] + shift, kCycle.day[january + 12] + shift,
                kCycleFirstYear + static_cast<int32_t>(400 * cycles + month / 12)};
    }
    return {kCycle.day[index] + shift, kCycle.day[index + 1] + shift, static_cast<int32_t>(monthOfYear) + 1};
}

// Any day of the calendar: the Julian calendar and the Gregorian years before 1600.
Span CalendarSpan(int32_t day, bool byYear) {
    const MonthAndYear date = MonthAndYearOfJulianDay(day);
    if (byYear) {
        return {FirstOfMonth(date.year, 1), FirstOfMonth(int64_t{date.year} + 1, 1), date.year};
    }
    const int64_t end = date.month == 12 ? FirstOfMonth(int64_t{date.year} + 1, 1)
                                         : FirstOfMonth(date.year, date.month + 1);
    return {FirstOfMonth(date.year, date.month), end, date.month};
}

}  // namespace

int32_t PeriodKeyCursor::Miss(double serial, double julian) {
    // Outside the calendar (and for NaN) the breakdown clamps; nothing to remember.
    if (!(julian >= 0.0 && julian < static_cast<double>(kEndJulianDay))) {
        CalendarDate date{};
        date.serial = serial;
        SerialToCalendar(date);
        return byYear_ ? date.year : date.month;
    }
    const auto day = static_cast<int32_t>(julian);
    const Span span = day >= kCycleFirstDay ? CycleSpan(day, byYear_) : CalendarSpan(day, byYear_);
    first_ = static_cast<double>(span.first);
    end_ = static_cast<double>(span.end < kEndJulianDay ? span.end : kEndJulianDay);
    key_ = span.key;
    return key_;
}

}  // namespace ombrisk
