#include "key_array.h"

#include "key_walk.h"

namespace ombrisk {
namespace {

// The writer that keeps each entry's key: blocks of keys are worked out in
// place.
class KeyRecorder {
public:
    explicit KeyRecorder(int32_t* keys) : keys_(keys) {}

    void Write(int32_t start, int32_t end, int32_t key) {
        for (int32_t j = start; j <= end; ++j) {
            keys_[j] = key;
        }
    }
    bool Packed() const { return false; }
    void WriteShortPeriods(int32_t, EntryMask, int32_t, int32_t) {}
    int32_t* BlockBuffer(int32_t*, int32_t at) { return keys_ + at; }

private:
    int32_t* keys_;
};

}  // namespace

void ComputePeriodKeys(const Kernels& kernels, const double* dates, int32_t count, bool byYear, int32_t* keys) {
    if (count <= 0) {
        return;
    }
    KeyRecorder recorder(keys);
    DateKeys(dates, count, byYear, kernels).Walk(recorder);
}

}  // namespace ombrisk
