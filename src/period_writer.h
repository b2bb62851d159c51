// What the key walks (key_walk.h, key_array.h) hand their periods to, in
// order: a writer. Every writer gives
// - Write(start, end, key): the entries [start, end] are one period, with
//   that key, the one after the last written;
// - Packed(): whether WriteShortPeriods may be called;
// - WriteShortPeriods(from, starts, f, l): the periods that start at
//   from + j for the set bits j of starts (an EntryMask), from f (the one
//   after the last written) up to l, which starts the next;
// - BlockBuffer(stack, at): where the keys of entries from `at` on may be
//   worked out, a block at a time: on the walk's stack, or in the writer's
//   own memory.
//
// The period writer below is the one that stores figures. It works out each
// period's figure from its base (the last entry of the period before; for
// the first period, entry 0) and its end, and stores it by its store policy
// (result_stores.h), which also gives the placement; runs of short periods
// go to the short-period kernel at once.
#ifndef OMBRISK_PERIOD_WRITER_H
#define OMBRISK_PERIOD_WRITER_H

#include <cstdint>

#include "entry_mask.h"
#include "kernels.h"
#include "prefetch.h"
#include "result_stores.h"
#include "tuning.h"

namespace ombrisk {

// figure(values, base, end) reads values itself, so that a figure that does
// not need them leaves them unread; it is called once the period's end is
// known and before its results are written.
template <class Stores, class Figure>
class PeriodWriter {
public:
    // shortPeriods: the kernel for this figure and placement, or null for
    // figures one at a time (results that share memory with values or dates
    // must be written in the walk's order).
    PeriodWriter(const double* values, double* results, int32_t count, Figure figure, ShortPeriodsFn shortPeriods,
                 Stores stores)
        : values_(values),
          results_(results),
          count_(count),
          figure_(figure),
          shortPeriods_(Figure::kReadsValues ? shortPeriods : nullptr),
          stores_(stores) {}

    void Write(int32_t start, int32_t end, int32_t /*key*/) {
        if (end - start >= tuning::kPrefetchEndsFrom - 1) {
            PrefetchNextPeriodEnd(start, end);
        }
        stores_.Write(results_, start, end, figure_(values_, base_, end));
        base_ = end;
    }

    bool Packed() const { return shortPeriods_ != nullptr; }

    void WriteShortPeriods(int32_t from, EntryMask starts, int32_t f, int32_t l) {
        stores_.BeforeOtherWrites(results_);
        shortPeriods_(figure_.Reference(), values_, results_, from, starts, f, l);
        base_ = from + l - 1;
    }

    // Blocks of keys on the walk's stack.
    int32_t* BlockBuffer(int32_t* stack, int32_t) const { return stack; }

    // Every result written is in memory order with the caller's later
    // accesses.
    void Finish() { stores_.Finish(results_); }

private:
    // The last value, and the results entry, of the period
    // tuning::kPrefetchPeriodsAhead periods on if periods stay this long.
    void PrefetchNextPeriodEnd(int32_t start, int32_t end) {
        // min(end + 4 * length, count - 1) in 32 bits: 4 * length cannot
        // wrap when it fits in the room left.
        constexpr uint32_t ahead = tuning::kPrefetchPeriodsAhead;
        const auto length = static_cast<uint32_t>(end - start) + 1;
        const auto room = static_cast<uint32_t>(count_ - 1 - end);
        const int32_t at = length <= room / ahead ? end + static_cast<int32_t>(ahead * length) : count_ - 1;
        if (Figure::kReadsValues) {
            PrefetchAt(values_, static_cast<uintptr_t>(at) * sizeof(double));
        }
        stores_.PrefetchResult(results_, at);
    }

    const double* values_;
    double* results_;
    int32_t count_;
    Figure figure_;
    ShortPeriodsFn shortPeriods_;
    Stores stores_;
    int32_t base_ = 0;  // the first period is measured from its own first value
};

}  // namespace ombrisk

#endif
