#include "period_walk.h"

namespace ombrisk {

void ComputePeriodKeys(const double* dates, int32_t count, bool byYear, int32_t* keys) {
    PeriodKeyCursor cursor(byYear);
    for (int32_t i = 0; i < count; ++i) {
        keys[i] = cursor.KeyOf(dates[i]);
    }
}

}  // namespace ombrisk
