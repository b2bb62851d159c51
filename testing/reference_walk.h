// The period walk written plainly, step by step: every key first, into a
// scratch array, then one walk over the keys. The shipped code must give the
// same bits for every input, however it gets there: the tests, the fuzzer
// and the timing host all hold it to this walk.
#ifndef OMBRISK_TESTING_REFERENCE_WALK_H
#define OMBRISK_TESTING_REFERENCE_WALK_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "calendar.h"

namespace ombrisk_test {

enum class Figure { Relative, Scaled };

inline void ReferenceWalk(Figure kind, const double* dates, const double* values, double* results, int32_t count,
                          int32_t byYear, int32_t periodEndOnly, double reference = 0.0) {
    if (count <= 0) {
        return;
    }
    std::vector<int32_t> keys(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        ombrisk::CalendarDate date{};
        date.serial = dates[i];
        ombrisk::SerialToCalendar(date);
        keys[i] = byYear != 0 ? date.year : date.month;
    }
    int32_t a = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (i != count - 1 && keys[i + 1] == keys[a]) {
            continue;
        }
        double figure;
        if (kind == Figure::Relative) {
            const double base = a > 0 ? values[a - 1] : values[0];
            figure = (base == 0.0 || std::isnan(base)) ? 3.4e38 : (values[i] / base - 1.0) * 100.0;
        } else if (reference == 0.0 || std::isnan(reference)) {
            figure = 3.4e38;
        } else {
            const double base = a > 0 ? values[a - 1] : values[0];
            figure = (values[i] - base) / reference * 100.0;
        }
        if (periodEndOnly != 0) {
            results[i] = figure;
        } else {
            for (int32_t j = a; j <= i; ++j) {
                results[j] = figure;
            }
        }
        a = i + 1;
    }
}

}  // namespace ombrisk_test

#endif
