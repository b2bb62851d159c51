// A date's period key, from its serial to its month or year: the one exact
// truncation of the Julian date, then 32-bit integer steps that run the same
// in one lane or in many. The block key kernel applies them to arrays of
// dates, four lanes at a time with SSE2 (block_key_sse2.cpp) and eight with
// AVX2 (block_key_avx2.cpp), chosen at run time (block_key.cpp).
//
// The steps give exactly the breakdown's month and year (calendar.h) on every
// day of the range: its Gregorian correction and its quotients are regrouped
// into a 400-year era, a count of century days and a 4-year cycle, whose two
// divisions are a float estimate with an exact correction.
#ifndef OMBRISK_BLOCK_KEY_H
#define OMBRISK_BLOCK_KEY_H

#include <cstdint>

#include "calendar.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ombrisk {

// The whole day of a Julian date, as an unsigned number: below
// kEndJulianDay exactly when the breakdown does not clamp the date (for
// Julian dates in (-1, 0) it gives day 0, which is what the clamp gives).
// SSE2's conversion gives INT32_MIN for NaN and out-of-range values, where a
// C++ conversion would be undefined.
inline uint32_t WholeDay(double julian) {
#if defined(__SSE2__)
    return static_cast<uint32_t>(_mm_cvttsd_si32(_mm_set_sd(julian)));
#else
    if (!(julian > -1.0 && julian < static_cast<double>(kEndJulianDay))) {
        return static_cast<uint32_t>(kEndJulianDay);
    }
    return static_cast<uint32_t>(static_cast<int32_t>(julian));
#endif
}

inline bool InCalendar(uint32_t day) { return day < static_cast<uint32_t>(kEndJulianDay); }

namespace day_steps {

// The first day of the Gregorian calendar, 15 October 1582.
constexpr int32_t kGregorianReform = 2299161;
// 29 February 400, the last day before a 400-year Gregorian era.
constexpr int32_t kEraStart = 1867216;
constexpr int32_t kEraDays = 146097;
// Taken off before the era estimate so that it is the true era or one less.
constexpr int32_t kEraBias = 2048;
constexpr float kEraReciprocal = 1.0f / static_cast<float>(kEraDays);
constexpr float kTwoCyclesReciprocal = 1.0f / 2922.0f;  // 2 * 1461, the days of 4 years

// Month and year of whole Julian Day Numbers, lane by lane. V works on lanes
// of 32-bit integers (masks are all ones or zero) and provides Set, Add, Sub,
// And, Select(mask, a, b), Greater (signed), ShiftLeft<k>, MulSmall(a, c)
// = a * c for |a|, c < 2^15, MulHigh16(a, c) = (a * c) >> 16 for
// 0 <= a, c < 2^16, and TruncScaled(a, f) = trunc(float(a) * f).
//
// `day` is a whole Julian Day Number in [0, kEndJulianDay) in every lane that
// counts; the ranges below are for those. Other lanes get some value and
// never fault.
template <class V>
struct Lanes {
    using I = typename V::Int;
    I month;  // 1..12
    I year;   // -4712..5874774
};

template <class V>
inline Lanes<V> MonthAndYearOfDays(typename V::Int day) {
    using I = typename V::Int;
    const I gregorian = V::Greater(day, V::Set(kGregorianReform - 1));

    // The Gregorian era: t = era * kEraDays + dayOfEra, with t in
    // [431945, 2145571045], era in [2, 14686], dayOfEra in [0, 146096]. The
    // float estimate errs by less than 0.004 either way before the bias
    // takes 0.014 off, so it is the era or one less, and one test corrects it.
    const I t = V::Sub(day, V::Set(kEraStart));
    const I estimate = V::TruncScaled(V::Sub(t, V::Set(kEraBias)), kEraReciprocal);
    const I estimateDays = V::Add(V::MulSmall(estimate, kEraDays - (1 << 17)), V::template ShiftLeft<17>(estimate));
    I dayOfEra = V::Sub(t, estimateDays);
    const I behind = V::Greater(dayOfEra, V::Set(kEraDays - 1));
    dayOfEra = V::Sub(dayOfEra, V::And(behind, V::Set(kEraDays)));
    const I era = V::Sub(estimate, behind);

    // Century years of the era without a leap day so far, negated: -3..0.
    // With them, the breakdown's correction 1 + alpha - alpha / 4 is
    // 1 + 3 * era + centuries.
    const I centuries = V::Add(V::Add(V::Greater(dayOfEra, V::Set(36524)), V::Greater(dayOfEra, V::Set(73048))),
                               V::Greater(dayOfEra, V::Set(109572)));

    // The breakdown's B, the corrected day + 1524, as whole 4-year cycles
    // (1461 days) and a remainder. Gregorian: B = 1461 * (100 * era + 1279)
    // + rest, rest = 122 + dayOfEra + centuries in [122, 146221]. Julian:
    // B = rest = day + 1524 in [1524, 2300684]. (2 * rest + 1) / 2922 is
    // never within 0.00019 of an integer, far beyond the float error, so
    // its truncation is exact.
    const I rest = V::Select(gregorian, V::Sub(V::Add(dayOfEra, V::Set(122)), centuries), V::Add(day, V::Set(1524)));
    const I eraCycles = V::And(gregorian, V::Add(V::MulSmall(era, 100), V::Set(1279)));
    const I restCycles = V::TruncScaled(V::Add(V::Add(rest, rest), V::Set(1)), kTwoCyclesReciprocal);  // 0..1574
    const I dayOfCycle = V::Sub(rest, V::MulSmall(restCycles, 1461));                                // 0..1460

    // The breakdown's C = trunc((B - 122.1) / 365.25) is 4 * cycles + years
    // - 1, where `years`, negated here (-4..0), counts the year starts of the
    // cycle passed: days 123, 488, 853 and 1218.
    const I firstYearStarted = V::Greater(dayOfCycle, V::Set(122));
    const I years = V::Add(V::Add(firstYearStarted, V::Greater(dayOfCycle, V::Set(487))),
                           V::Add(V::Greater(dayOfCycle, V::Set(852)), V::Greater(dayOfCycle, V::Set(1217))));

    // The breakdown's B - D, the day of its March-based year: 123..488.
    const I dayOfYear =
        V::Add(V::Add(dayOfCycle, V::Set(366)), V::Add(V::MulSmall(years, 365), firstYearStarted));

    // E = trunc((B - D) / 30.6001) in 4..15: the same as (2141 * (B - D)) >> 16
    // on that range (checked for all of it). 14 and 15 are January and February.
    const I e = V::MulHigh16(dayOfYear, 2141);
    const I janFeb = V::Greater(e, V::Set(13));
    const I month = V::Sub(V::Sub(e, V::Set(1)), V::And(janFeb, V::Set(12)));
    // year = C - 4716, plus one in January and February.
    const I c4 = V::template ShiftLeft<2>(V::Add(eraCycles, restCycles));
    const I year = V::Sub(V::Sub(V::Sub(c4, years), V::Set(4717)), janFeb);
    return {month, year};
}

// One lane, in plain unsigned arithmetic (wrapping, never undefined).
struct ScalarLane {
    using Int = uint32_t;
    static Int Set(int32_t x) { return static_cast<Int>(x); }
    static Int Add(Int a, Int b) { return a + b; }
    static Int Sub(Int a, Int b) { return a - b; }
    static Int And(Int a, Int b) { return a & b; }
    static Int Select(Int mask, Int a, Int b) { return (a & mask) | (b & ~mask); }
    static Int Greater(Int a, Int b) { return static_cast<int32_t>(a) > static_cast<int32_t>(b) ? ~Int{0} : 0; }
    template <int K>
    static Int ShiftLeft(Int a) {
        return a << K;
    }
    static Int MulSmall(Int a, int32_t c) { return a * static_cast<Int>(c); }
    static Int MulHigh16(Int a, int32_t c) { return ((a & 0xFFFF) * static_cast<Int>(c)) >> 16; }
    // The product stays far inside the int32 range for any lane.
    static Int TruncScaled(Int a, float f) {
        return static_cast<Int>(static_cast<int32_t>(static_cast<float>(static_cast<int32_t>(a)) * f));
    }
};

}  // namespace day_steps

struct MonthAndYear {
    int32_t month;  // 1..12
    int32_t year;
};

// The month and year of a day in the calendar (InCalendar(day)).
inline MonthAndYear MonthAndYearOfDay(uint32_t day) {
    const auto lanes = day_steps::MonthAndYearOfDays<day_steps::ScalarLane>(day);
    return {static_cast<int32_t>(lanes.month), static_cast<int32_t>(lanes.year)};
}

// The breakdown's key for a date that it clamps (InCalendar false): NaN and
// Julian dates below 0 fall on 1 January -4712, the others on 28 February
// 5874774.
int32_t ClampedKey(double julian, bool byYear);

// The block key kernels. Each gives keys[j] = the month (or, by year, the
// year) of dates[j] for j in [0, n), exactly as the breakdown does.
enum class KeyKernel { Scalar, Sse2, Avx2 };

// Whether this build carries the kernel and the CPU can run it.
bool HasKeyKernel(KeyKernel kernel);

// With the widest kernel the CPU has.
void BlockKeys(const double* dates, int32_t n, bool byYear, int32_t* keys);

// With the given kernel, which must be available: for tests and benchmarks.
void BlockKeysWith(KeyKernel kernel, const double* dates, int32_t n, bool byYear, int32_t* keys);

namespace block_key_kernels {
void Scalar(const double* dates, int32_t n, bool byYear, int32_t* keys);
void Sse2(const double* dates, int32_t n, bool byYear, int32_t* keys);
void Avx2(const double* dates, int32_t n, bool byYear, int32_t* keys);
}  // namespace block_key_kernels

}  // namespace ombrisk

#endif
