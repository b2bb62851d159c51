// The key walk: a series' keys straight from its dates, handed to a writer
// period by period. Long periods are answered span by span by the cursor;
// once periods keep coming one or two entries long (monthly data, dates in
// no order), keys are worked out a block at a time by the block key kernel,
// in a loop with nothing else in it, until periods get long again.
//
// The same walk fills the key array that results inside dates need
// (key_array.h), so both ways of working out keys switch alike.
#ifndef OMBRISK_KEY_WALK_H
#define OMBRISK_KEY_WALK_H

#include <cstdint>

#include "kernels.h"
#include "key_cursor.h"
#include "period_starts.h"
#include "tuning.h"

namespace ombrisk {

// Keys from dates, for any writer (period_writer.h says what a writer gives).
class DateKeys {
public:
    DateKeys(const double* dates, int32_t count, bool byYear, const Kernels& kernels)
        : dates_(dates), count_(count), cursor_(byYear, kernels) {}

    template <class Writer>
    void Walk(Writer& writer) {
        using namespace tuning;
        OpenPeriod open{0, cursor_.KeyOf(dates_[0])};
        int32_t shortPeriods = 0;  // in a row
        int32_t i = 1;
        while (i < count_) {
            if (shortPeriods >= kShortPeriodsInARow) {
                const int32_t n = count_ - i < kKeyBlock ? count_ - i : kKeyBlock;
                const TakenKeys taken = TakeBlock(i, n, open, writer);
                open = taken.open;
                if (taken.ended < n / kEntriesPerPeriodEnd) {
                    shortPeriods = 0;
                }
                i += n;
                continue;
            }
            const int32_t key = cursor_.KeyOf(dates_[i]);
            if (key != open.key) {
                shortPeriods = i - open.start <= kShortPeriodEntries ? shortPeriods + 1 : 0;
                writer.Write(open.start, i - 1, open.key);
                open = {i, key};
            }
            ++i;
            // One date more in the remembered span: the rest of it is likely
            // to follow, and is scanned in one go.
            if (kScanSpans && cursor_.SpanKey() == key) {
                i += cursor_.CountInSpan(dates_ + i, count_ - i);
            }
        }
        writer.Write(open.start, count_ - 1, open.key);
    }

private:
    // Out of line, so that the block of keys on its stack leaves the span
    // loop's frame small: in 32-bit code that frame's spills decide the
    // speed of sorted series (inside the loop, the 32-bit DLL's daily series
    // went from 0.72 to 0.91 ns an entry; commit 1e9607c).
    template <class Writer>
    __attribute__((noinline)) TakenKeys TakeBlock(int32_t i, int32_t n, OpenPeriod open, Writer& writer) {
        int32_t block[tuning::kKeyBlock];
        int32_t* keys = writer.BlockBuffer(block, i);
        cursor_.KeysOf(dates_ + i, n, keys);
        return TakeKeys(keys, i, n, open, writer);
    }

    const double* dates_;
    int32_t count_;
    PeriodKeyCursor cursor_;
};

}  // namespace ombrisk

#endif
