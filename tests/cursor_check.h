// The key cursor and the block key kernels against the date breakdown, shared
// by the tests and the whole-range check.
#ifndef OMBRISK_TESTS_CURSOR_CHECK_H
#define OMBRISK_TESTS_CURSOR_CHECK_H

#include <cstdint>
#include <vector>

#include "calendar.h"
#include "kernel_tables.h"
#include "kernels.h"
#include "key_cursor.h"

namespace ombrisk_test {

constexpr int64_t kSerialZeroJulianDay = ombrisk::kSerialZeroJulianDay;
// The last day of the range, as a Julian Day Number.
constexpr int64_t kTopJulianDay = int64_t{ombrisk::kEndJulianDay} - 1;

inline int32_t BreakdownKey(double serial, bool byYear) {
    ombrisk::CalendarDate date{};
    date.serial = serial;
    ombrisk::SerialToCalendar(date);
    return byYear ? date.year : date.month;
}

// Feeds the days [first, last] in order, at several times of day, through one
// cursor per key kind (with the kernels the CPU gets), through the cursors'
// key-only blocks, and through the block key kernel of every table the build
// and the CPU have; returns the first day that disagrees, or -1.
inline int64_t FirstMismatchInOrder(int64_t first, int64_t last) {
    const ombrisk::Kernels& chosen = ombrisk::ChooseKernels();
    ombrisk::PeriodKeyCursor months(false, chosen), years(true, chosen);
    constexpr int32_t kBlock = 999;  // a multiple of the three times of day
    double serials[kBlock];
    int32_t expected[2][kBlock], keys[kBlock];
    int32_t filled = 0;
    const std::vector<const ombrisk::Kernels*> tables = KernelTablesHere();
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
                for (size_t k = 0; k <= tables.size(); ++k) {
                    if (k == 0) {
                        (byYear ? years : months).KeysOf(serials, filled, keys);
                    } else {
                        tables[k - 1]->blockKeys(serials, filled, byYear, keys);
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
