// Small series shared by the tests of the exported functions.
#ifndef OMBRISK_TESTS_SERIES_H
#define OMBRISK_TESTS_SERIES_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "ombrisk.h"

namespace ombrisk_test {

constexpr double kNoValue = OMBRISK_NO_VALUE;
constexpr double kUntouched = -12345.678;  // what the caller left in results

// Serial dates of some days.
constexpr double k2004Mar15 = 38061;
constexpr double k2004Dec01 = 38322;
constexpr double k2005Jan05 = 38357;
constexpr double k2005Jan20 = 38372;
constexpr double k2005Feb01 = 38384;
constexpr double k2005Feb10 = 38393;
constexpr double k2005Mar15 = 38426;
constexpr double k2005Apr01 = 38443;

// A period as the walk should find it: entries first..last, measured from
// values[base].
struct Period {
    int32_t first;
    int32_t last;
    int32_t base;
};

// Daily entries from 1 December 2004 to 10 March 2005, at noon, with values
// that differ from day to day.
struct DailySeries {
    std::vector<double> dates;
    std::vector<double> values;
    DailySeries() {
        for (int32_t i = 0; i < 100; ++i) {
            dates.push_back(k2004Dec01 + i + 0.5);
            values.push_back(100.0 + 3.0 * i - (i % 7) * 1.5);
        }
    }
    int32_t count() const { return static_cast<int32_t>(dates.size()); }
};

// December, January, February, March.
inline const std::vector<Period> kMonthPeriods = {{0, 30, 0}, {31, 61, 30}, {62, 89, 61}, {90, 99, 89}};
// 2004, 2005.
inline const std::vector<Period> kYearPeriods = {{0, 30, 0}, {31, 99, 30}};

inline bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Bit-identical, or both NaN (whose payload follows the operand it came from).
inline bool SameFigure(double a, double b) { return (a != a && b != b) || SameBits(a, b); }

}  // namespace ombrisk_test

#endif
