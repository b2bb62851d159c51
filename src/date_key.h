// A date's period key, from its serial to its month or year: the one exact
// truncation of the Julian date, then 32-bit integer steps that run the same
// in one lane or in many. The block key kernels apply them to arrays of
// dates, four lanes at a time with SSE2 (kernels_sse2.cpp) and eight with
// AVX2 (kernels_avx2.cpp); here is the one-lane form that every kernel falls
// back on.
//
// The steps give exactly the breakdown's month and year (calendar.h) on every
// day of the range: its Gregorian correction and its quotients are regrouped
// into a 400-year era, a count of century days and a 4-year cycle. The era
// is a float estimate with one exact correction, the year of the cycle a
// float quotient that never lies within rounding of an integer.
#ifndef OMBRISK_DATE_KEY_H
#define OMBRISK_DATE_KEY_H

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
// C++ conversion would be undefined; without SSE2 (aarch64) the range is
// tested first.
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

// 29 February 400, the last day before a 400-year Gregorian era.
constexpr int32_t kEraStart = 1867216;
constexpr int32_t kEraDays = 146097;
// Taken off before the era estimate so that it is the true era or one less.
constexpr int32_t kEraBias = 2048;
constexpr float kEraReciprocal = 1.0f / static_cast<float>(kEraDays);
constexpr int32_t kCycleDays = 1461;  // four years
constexpr float kTwoCyclesReciprocal = 1.0f / (2.0f * kCycleDays);

// The steps work lane by lane on 32-bit integers. V provides them (masks are
// all ones or zero): Set, Add, Sub, And, Greater (signed), ShiftLeft<k>,
// ShiftRight<k> (arithmetic), MulSmall(a, c) = a * c for |a|, c < 2^15,
// MulHigh16(a, c) = (a * c) >> 16 for 0 <= a, c < 2^16, and
// TruncScaled(a, f) = trunc(float(a) * f). Lanes outside the stated ranges
// get some value and never fault.
template <class V>
using Int = typename V::Int;

// The breakdown's B (the day, corrected to the Julian calendar, + 1524) as
// whole 4-year cycles and a rest: B = 1461 * cycles + rest.
template <class V>
struct Cycles {
    Int<V> cycles;
    Int<V> rest;  // 0..146221
};

// Whether the lanes hold Gregorian days of the range, the ones
// GregorianCycles takes.
template <class V>
inline Int<V> IsGregorianDay(Int<V> day) {
    return V::And(V::Greater(day, V::Set(kGregorianReformDay - 1)), V::Greater(V::Set(kEndJulianDay), day));
}

// Gregorian days, [kGregorianReformDay, kEndJulianDay).
template <class V>
inline Cycles<V> GregorianCycles(Int<V> day) {
    // The era: t = era * kEraDays + dayOfEra, with t in [431945, 2145571045],
    // era in [2, 14686], dayOfEra in [0, 146096]. The float estimate errs by
    // less than 0.004 either way before the bias takes 0.014 off, so it is
    // the era or one less, and one test corrects it. kEraDays * estimate is
    // 14561 * estimate + (estimate << 17), the first a pmaddwd.
    const Int<V> t = V::Sub(day, V::Set(kEraStart));
    const Int<V> estimate = V::TruncScaled(V::Sub(t, V::Set(kEraBias)), kEraReciprocal);
    const Int<V> estimateDays =
        V::Add(V::MulSmall(estimate, kEraDays - (1 << 17)), V::template ShiftLeft<17>(estimate));
    Int<V> dayOfEra = V::Sub(t, estimateDays);
    const Int<V> behind = V::Greater(dayOfEra, V::Set(kEraDays - 1));
    dayOfEra = V::Sub(dayOfEra, V::And(behind, V::Set(kEraDays)));
    const Int<V> era = V::Sub(estimate, behind);

    // Century years of the era so far without a leap day, negated: -3..0.
    // With them, the breakdown's 1 + alpha - alpha / 4 is 1 + 3 * era - centuries,
    // and B = 1461 * (100 * era + 1279) + 122 + dayOfEra - centuries.
    const Int<V> centuries = V::Add(V::Add(V::Greater(dayOfEra, V::Set(36524)), V::Greater(dayOfEra, V::Set(73048))),
                                    V::Greater(dayOfEra, V::Set(109572)));
    return {V::Add(V::MulSmall(era, 100), V::Set(1279)), V::Sub(V::Add(dayOfEra, V::Set(122)), centuries)};
}

template <class V>
struct Lanes {
    Int<V> month;  // 1..12
    Int<V> year;   // -4712..5874774
};

// E = trunc((B - D) / 30.6001) is (2141 * (B - D)) >> 16 on the range of B - D.
constexpr bool MonthStepIsExact() {
    for (int32_t x = 123; x <= 488; ++x) {
        if ((2141 * x) >> 16 != 10000 * x / 306001) {
            return false;
        }
    }
    return true;
}
static_assert(MonthStepIsExact(), "the month step");

template <class V>
inline Lanes<V> MonthAndYearOfCycles(Cycles<V> b) {
    // The breakdown's C = trunc((B - 122.1) / 365.25) is 4 * cycles +
    // yearOfCycle - 1, with yearOfCycle = floor((8 * rest + 1945) / 2922) in
    // 0..400. That quotient has an odd numerator below 2^24 over an even
    // denominator: never within 1/2922 of an integer, far beyond the float
    // error, so its truncation is exact.
    const Int<V> yearOfCycle =
        V::TruncScaled(V::Add(V::template ShiftLeft<3>(b.rest), V::Set(1945)), kTwoCyclesReciprocal);
    // B - D = rest - floor(1461 * (yearOfCycle - 1) / 4), the day of the
    // breakdown's March-based year: 123..488.
    const Int<V> dayOfYear =
        V::Sub(b.rest, V::template ShiftRight<2>(V::MulSmall(V::Sub(yearOfCycle, V::Set(1)), kCycleDays)));
    const Int<V> e = V::MulHigh16(dayOfYear, 2141);  // 4..15; 14 and 15 are January and February
    const Int<V> janFeb = V::Greater(e, V::Set(13));
    const Int<V> month = V::Sub(V::Sub(e, V::Set(1)), V::And(janFeb, V::Set(12)));
    // year = C - 4716, and one more in January and February.
    const Int<V> c = V::Add(V::template ShiftLeft<2>(b.cycles), yearOfCycle);
    return {month, V::Sub(V::Sub(c, V::Set(4717)), janFeb)};
}

// One lane, in plain unsigned arithmetic (wrapping, never undefined).
struct ScalarLane {
    using Int = uint32_t;
    static Int Set(int32_t x) { return static_cast<Int>(x); }
    static Int Add(Int a, Int b) { return a + b; }
    static Int Sub(Int a, Int b) { return a - b; }
    static Int And(Int a, Int b) { return a & b; }
    // All ones or zero, as arithmetic rather than a choice, so that no branch
    // depends on the date.
    static Int Greater(Int a, Int b) {
        return Int{0} - static_cast<Int>(static_cast<int32_t>(a) > static_cast<int32_t>(b));
    }
    template <int K>
    static Int ShiftLeft(Int a) {
        return a << K;
    }
    // Arithmetic: the sign bit fills in.
    template <int K>
    static Int ShiftRight(Int a) {
        return (a >> K) | (a >> 31 ? ~(~Int{0} >> K) : 0);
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

// The month and year of a day in the calendar (InCalendar(day)). Julian
// calendar days are whole 4-year cycles from B = 0 on.
inline MonthAndYear MonthAndYearOfDay(uint32_t day) {
    using namespace day_steps;
    Cycles<ScalarLane> b;
    if (day >= static_cast<uint32_t>(kGregorianReformDay)) {
        b = GregorianCycles<ScalarLane>(day);
    } else {
        b = {(day + 1524) / kCycleDays, (day + 1524) % kCycleDays};
    }
    const auto lanes = MonthAndYearOfCycles<ScalarLane>(b);
    return {static_cast<int32_t>(lanes.month), static_cast<int32_t>(lanes.year)};
}

// The breakdown's key for a date that it clamps (InCalendar false): NaN and
// Julian dates below 0 fall on 1 January -4712, the others on 28 February
// 5874774.
int32_t ClampedKey(double julian, bool byYear);

// The key of one date, any date: what the vector kernels fall back on for
// lanes that are not Gregorian days of the range.
int32_t KeyOfDate(double serial, bool byYear);

}  // namespace ombrisk

#endif
