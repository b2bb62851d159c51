// The two exported functions: one period walk, two figures, with the kernels
// the CPU can run, under the default floating-point environment.
#include "ombrisk.h"

#include "figures.h"
#include "fp_guard.h"
#include "kernels.h"
#include "period_walk.h"

extern "C" {

OMBRISK_API void OMBRISK_CALL Ombrisk(const double* dates, const double* values, double* results, int32_t count,
                                      int32_t byYear, int32_t periodEndOnly) {
    const ombrisk::FpGuard guard;
    ombrisk::PeriodWalk(ombrisk::ChooseKernels(), dates, values, results, count, byYear != 0, periodEndOnly != 0,
                        ombrisk::RelativeChange{});
}

OMBRISK_API void OMBRISK_CALL Ombrisk2(const double* dates, const double* values, double* results, int32_t count,
                                       int32_t byYear, int32_t periodEndOnly, double reference) {
    const ombrisk::FpGuard guard;
    ombrisk::ScaledOrNoValue(reference, [&](auto figure) {
        ombrisk::PeriodWalk(ombrisk::ChooseKernels(), dates, values, results, count, byYear != 0, periodEndOnly != 0,
                            figure);
    });
}

}  // extern "C"
