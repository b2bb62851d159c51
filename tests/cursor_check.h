// The key cursor against the date breakdown, shared by the tests and the
// whole-range check.
#ifndef OMBRISK_TESTS_CURSOR_CHECK_H
#define OMBRISK_TESTS_CURSOR_CHECK_H

#include <cstdint>
#include <iterator>

#include "block_key.h"
#include "calendar.h"
#include "period_key.h"

namespace ombrisk_test {

constexpr int64_t kSerialZeroJulianDay = 2415019;
constexpr int64_t kTopJulianDay = 2145023242 + kSerialZeroJulianDay;

inline int32_t BreakdownKey(double serial, bool byYear) {
    ombrisk::CalendarDate date{};
    date.serial = serial;
    ombrisk::SerialToCalendar(date);
    return byYear ? date.year : date.month;
}

constexpr ombrisk::KeyKernel kKernels[] = {ombrisk::KeyKernel::Scalar, ombrisk::KeyKernel::Sse2,
                                            ombrisk::KeyKernel::Avx2};

// Feeds the days [first, last] in order, at several times of day, through one
// cursor per key kind, through the cursors' key-only blocks, and through every
// block key kernel the build and the CPU have; returns the first day that
// disagrees, or -1.
inline int64_t FirstMismatchInOrder(int64_t first, int64_t last) {
    ombrisk::PeriodKeyCursor months(false), years(true);
    constexpr int32_t kBlock = 999;  // a multiple of the three times of day
    double serials[kBlock];
    int32_t expected[2][kBlock], keys[kBlock];
    int32_t filled = 0;
    for (int64_t jdn = first; jdn <= last; ++jdn) {
        for (double fraction : {0.0, 0.5, 0.9999}) {
            const double serial = static_cast<double>(jdn - kSerialZeroJulianDay) + fraction;
            serials[filled] = serial;
            expected[0][filled] = BreakdownKey(serial, false);
            expected[1][filled] = BreakdownKey(serial, true);
            if (months.KeyOf(serial) != expected[0][filled] || years.KeyOf(serial) != expected[1][filled]) {
                return jdn;
            }
            ++filled;
        }
        if (filled == kBlock || jdn == last) {
            for (const bool byYear : {false, true}) {
                for (int kernel = -1; kernel < static_cast<int>(std::size(kKernels)); ++kernel) {
                    if (kernel < 0) {
                        (byYear ? years : months).KeysOf(serials, filled, keys);
                    } else if (ombrisk::HasKeyKernel(kKernels[kernel])) {
                        ombrisk::BlockKeysWith(kKernels[kernel], serials, filled, byYear, keys);
                    } else {
                        continue;
                    }
                    for (int32_t j = 0; j < filled; ++j) {
                        if (keys[j] != expected[byYear][j]) {
                            return jdn - (filled - 1 - j) / 3;
                        }
                    }
                }
            }
            filled = 0;
        }
    }
    return -1;
}

}  // namespace ombrisk_test

#endif
