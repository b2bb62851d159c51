// Series that hit every awkward corner of the arithmetic: NaN and infinite
// serials and values, serials far outside the calendar, subnormals (which
// flush-to-zero and denormals-are-zero would change), figures that overflow,
// infinity over infinity, and inexact quotients (which the rounding mode
// would change).
#ifndef OMBRISK_TESTS_HOSTILE_SERIES_H
#define OMBRISK_TESTS_HOSTILE_SERIES_H

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace ombrisk_test {

struct HostileSeries {
    std::vector<double> dates;
    std::vector<double> values;

    HostileSeries() {
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double sub = std::numeric_limits<double>::denorm_min();
        const double specialDates[] = {nan,  inf, -inf, 1e300,        -1e300,     3e9,
                                       -3e9, sub, -sub, 2145023243.5, -2415019.5, 38352.9999999998};
        const double specialValues[] = {nan,  inf, -inf, 1e308,  -1e308,   1e-308,  4.9e-324, -1e-310,  0.0,
                                        -0.0, 3.0, 7.0,  1e-300, 2.5e-310, 1.7e308, 0.1,      1.0 / 3.0};
        // Months of 2004 to 2006 with a special serial every few entries.
        for (int32_t i = 0; i < 400; ++i) {
            const bool special = i % 7 == 3;
            dates.push_back(special ? specialDates[(i / 7) % std::size(specialDates)] : 38000.0 + 2.75 * i);
            values.push_back(i % 3 == 0 ? specialValues[(i / 3) % std::size(specialValues)] : 0.1 * (i + 1));
        }
    }
    int32_t count() const { return static_cast<int32_t>(dates.size()); }
};

}  // namespace ombrisk_test

#endif
