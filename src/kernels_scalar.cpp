// The plain kernels: one date at a time, for builds without SSE2 and for
// tests that hold the packed kernels against them. Short periods get their
// figures one at a time (the table has no short-period kernels).
#include "calendar.h"
#include "date_key.h"
#include "kernels.h"

namespace ombrisk {
namespace scalar {

void BlockKeys(const double* dates, int32_t n, bool byYear, int32_t* keys) {
    for (int32_t j = 0; j < n; ++j) {
        keys[j] = KeyOfDate(dates[j], byYear);
    }
}

int32_t CountInSpan(const double* dates, int32_t n, double first, double end) {
    int32_t k = 0;
    // `!(julian >= first && julian < end)` stops at NaN too.
    while (k < n) {
        const double julian = JulianDate(dates[k]);
        if (!(julian >= first && julian < end)) {
            break;
        }
        ++k;
    }
    return k;
}

}  // namespace scalar
}  // namespace ombrisk
