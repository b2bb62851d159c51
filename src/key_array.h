// Keys worked out before the first figure is written, one per entry: for
// results that lie inside the dates, which writing would change before they
// are read. The key walk fills the array, and the array is walked for the
// same writers.
#ifndef OMBRISK_KEY_ARRAY_H
#define OMBRISK_KEY_ARRAY_H

#include <cstdint>

#include "kernels.h"
#include "period_starts.h"

namespace ombrisk {

// Fills keys[0..count) with the period key of each date, through the key
// walk (key_walk.h).
void ComputePeriodKeys(const Kernels& kernels, const double* dates, int32_t count, bool byYear, int32_t* keys);

// The keys of count entries, handed to a writer period by period.
class KeyArray {
public:
    KeyArray(const int32_t* keys, int32_t count) : keys_(keys), count_(count) {}

    template <class Writer>
    void Walk(Writer& writer) const {
        const OpenPeriod open = TakeKeys(keys_ + 1, 1, count_ - 1, {0, keys_[0]}, writer).open;
        writer.Write(open.start, count_ - 1, open.key);
    }

private:
    const int32_t* keys_;
    int32_t count_;
};

}  // namespace ombrisk

#endif
