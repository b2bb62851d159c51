#include "period_walk.h"

namespace ombrisk {

void ComputePeriodKeys(const double* dates, int32_t count, bool byYear, int32_t* keys) {
    // As the walk takes dates: a sorted series span by span, and dates whose
    // spans keep ending after an entry or two (monthly, unsorted) a block at
    // a time through the key kernel, until spans get long again.
    PeriodKeyCursor cursor(byYear);
    int32_t shortSpans = 0;  // in a row
    int32_t i = 0;
    while (i < count) {
        if (shortSpans >= kShortPeriodsInARow) {
            const int32_t n = count - i < kKeyBlock ? count - i : kKeyBlock;
            cursor.KeysOf(dates + i, n, keys + i);
            int32_t changes = 0;
            for (int32_t j = i + 1; j < i + n; ++j) {
                changes += keys[j] != keys[j - 1] ? 1 : 0;
            }
            shortSpans = changes < n / 4 ? 0 : shortSpans;
            i += n;
            continue;
        }
        const int32_t key = cursor.KeyOf(dates[i]);
        const int32_t start = i++;
        if (cursor.SpanKey() == key) {
            i += cursor.CountInSpan(dates + i, count - i);
        }
        for (int32_t j = start; j < i; ++j) {
            keys[j] = key;
        }
        shortSpans = i - start <= 2 ? shortSpans + 1 : 0;
    }
}

}  // namespace ombrisk
