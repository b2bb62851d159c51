// The two exported functions: one period walk, two figures.
#include "ombrisk.h"

#include <cmath>

#include "fp_guard.h"
#include "period_walk.h"

namespace ombrisk {
namespace {

constexpr double NoValue = OMBRISK_NO_VALUE;

// Equal or unordered: +0, -0 and every NaN. Both tests are quiet comparisons.
inline bool IsZeroOrNaN(double x) { return std::isunordered(x, 0.0) || x == 0.0; }

struct RelativeChange {
    double operator()(const double* values, int32_t base, int32_t end) const {
        const double divisor = values[base];
        if (IsZeroOrNaN(divisor)) {
            return NoValue;
        }
        return (values[end] / divisor - 1.0) * 100.0;
    }
};

struct ScaledChange {
    double reference;
    double operator()(const double* values, int32_t base, int32_t end) const {
        if (IsZeroOrNaN(reference)) {
            return NoValue;
        }
        return (values[end] - values[base]) / reference * 100.0;
    }
};

}  // namespace
}  // namespace ombrisk

extern "C" {

OMBRISK_API void OMBRISK_CALL Ombrisk(const double* dates, const double* values, double* results,
                                      int32_t count, int32_t byYear, int32_t periodEndOnly) {
    const ombrisk::FpGuard guard;
    ombrisk::PeriodWalk(dates, values, results, count, byYear != 0, periodEndOnly != 0,
                        ombrisk::RelativeChange{});
}

OMBRISK_API void OMBRISK_CALL Ombrisk2(const double* dates, const double* values, double* results,
                                       int32_t count, int32_t byYear, int32_t periodEndOnly,
                                       double reference) {
    const ombrisk::FpGuard guard;
    ombrisk::PeriodWalk(dates, values, results, count, byYear != 0, periodEndOnly != 0,
                        ombrisk::ScaledChange{reference});
}

}  // extern "C"
