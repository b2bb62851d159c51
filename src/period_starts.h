// Taking a run of keys: each key that differs from the one before starts a
// period and ends the one open before it. With packed figures the run is
// taken a register's width of keys at a time, as a mask of where periods
// start, and every period between the first start and the last is handed to
// the short-period kernel at once.
#ifndef OMBRISK_PERIOD_STARTS_H
#define OMBRISK_PERIOD_STARTS_H

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "entry_mask.h"

namespace ombrisk {

// The open period [start, ...] with `key`, as keys arrive entry by entry.
struct OpenPeriod {
    int32_t start;
    int32_t key;
};

// What taking a run of keys leaves: the period then open, and how many
// periods ended. Returned rather than updated in place, so that the loop
// over long periods keeps its open period in registers: updated in place,
// daily series at period ends lost 20 % in the 32-bit DLL (commit a55ff2b).
struct TakenKeys {
    OpenPeriod open;
    int32_t ended;
};

// Bit j set: keys[j] starts a period, as it differs from the key before it
// (`before`, for keys[0]). n <= kEntryMaskBits.
inline EntryMask PeriodStarts(const int32_t* keys, int32_t n, int32_t before) {
    EntryMask same = keys[0] == before ? 1 : 0;
    int32_t j = 1;
#if defined(__SSE2__)
    for (; j + 4 <= n; j += 4) {
        const __m128i these = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + j));
        const __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + j - 1));
        const int equal = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(these, previous)));
        same |= static_cast<EntryMask>(equal) << j;
    }
#endif
    for (; j < n; ++j) {
        same |= static_cast<EntryMask>(keys[j] == keys[j - 1] ? 1 : 0) << j;
    }
    const EntryMask all = n == kEntryMaskBits ? ~EntryMask{0} : (EntryMask{1} << n) - 1;
    return ~same & all;
}

// TakeKeys below with packed figures, for n <= kEntryMaskBits keys: the
// period open before them ends at the first start among them, and every
// period from there to the last start is handed over at once.
template <class Writer>
TakenKeys TakeKeyChunk(const int32_t* keys, int32_t from, int32_t n, OpenPeriod open, Writer& writer) {
    const EntryMask starts = PeriodStarts(keys, n, open.key);
    if (starts == 0) {
        return {open, 0};
    }
    const int32_t f = LowestSetBit(starts);
    const int32_t l = HighestSetBit(starts);
    writer.Write(open.start, from + f - 1, open.key);
    if (l > f) {
        writer.WriteShortPeriods(from, starts, f, l);
    }
    return {{from + l, keys[l]}, SetBits(starts)};
}

// Takes keys[0..n), the keys of entries from, from + 1, ...: each key that
// differs from the open period's ends that period. The writer
// (period_writer.h) gets each period as Write, or, where Packed(), runs of
// them as WriteShortPeriods.
template <class Writer>
TakenKeys TakeKeys(const int32_t* keys, int32_t from, int32_t n, OpenPeriod open, Writer& writer) {
    TakenKeys taken{open, 0};
    if (writer.Packed()) {
        for (int32_t c = 0; c < n; c += kEntryMaskBits) {
            const int32_t m = n - c < kEntryMaskBits ? n - c : kEntryMaskBits;
            const TakenKeys chunk = TakeKeyChunk(keys + c, from + c, m, taken.open, writer);
            taken = {chunk.open, taken.ended + chunk.ended};
        }
        return taken;
    }
    for (int32_t j = 0; j < n; ++j) {
        if (keys[j] != taken.open.key) {
            writer.Write(taken.open.start, from + j - 1, taken.open.key);
            taken = {{from + j, keys[j]}, taken.ended + 1};
        }
    }
    return taken;
}

}  // namespace ombrisk

#endif
