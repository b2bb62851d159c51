// The period walk shared by both exported functions: entries are keyed by
// calendar month or year, a period is a maximal run of equal keys, and each
// period gets one figure computed from its base and its end value.
#ifndef OMBRISK_PERIOD_WALK_H
#define OMBRISK_PERIOD_WALK_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "period_key.h"
#include "short_periods.h"

#if defined(__GNUC__)
#define OMBRISK_NOINLINE __attribute__((noinline))
#else
#define OMBRISK_NOINLINE
#endif

namespace ombrisk {

// Fills keys[0..count) with the period key of each date.
void ComputePeriodKeys(const double* dates, int32_t count, bool byYear, int32_t* keys);

// True when writing results could change a date before it is read. Dates are
// read ahead of the period being written, never behind it, so results that
// start at or below dates never can; results that start inside dates can.
inline bool ResultsOverlapUnreadDates(const double* dates, const double* results, int32_t count) {
    const auto d = reinterpret_cast<uintptr_t>(dates);
    const auto r = reinterpret_cast<uintptr_t>(results);
    return r > d && (r - d) / sizeof(double) < static_cast<uintptr_t>(count);
}

// True when the count entries from a and from b share any memory.
inline bool ArraysOverlap(const double* a, const double* b, int32_t count) {
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    return (x > y ? x - y : y - x) / sizeof(double) < static_cast<uintptr_t>(count);
}

// Results of at least this many entries go straight to memory (see
// PeriodWriter): 16 MB, more than a caller can hope to find still in cache;
// smaller results stay there for the caller.
constexpr int32_t kStreamResultsFrom = int32_t{1} << 21;

// What the walk does with each period, in order: figure(values, baseIndex,
// endIndex) gives its figure and reads values itself, so that a figure that
// does not need them leaves them unread; it is called once the period's end
// is known and before its results are written. Short periods can get their
// figures several at a time (see short_periods.h). Finish() once the last
// period is written.
template <bool PeriodEndOnly, class Figure>
class PeriodWriter {
public:
    // stream: results go to memory without being read first; only for
    // results that share no memory with values or dates.
    PeriodWriter(const double* values, double* results, int32_t count, Figure figure, FigureLanes lanes,
                 bool stream)
        : values_(values),
          results_(results),
          count_(count),
          figure_(figure),
          lanes_(lanes),
          stream_(stream && CanStream(results) && (!PeriodEndOnly || kStreamsOneEntry)),
          prefetchForWrite_(PeriodEndOnly && !stream_ && CpuHasPrefetchW()) {}

    // The entries [start, end] are one period, the one after the last written.
    void Write(int32_t start, int32_t end) {
        if (end - start >= kSparseValues) {
            PrefetchNextPeriodEnd(start, end);
        }
        const double value = figure_(values_, base_, end);
        if (PeriodEndOnly) {
            // Only for long periods: stores that bypass the cache land badly
            // among the cached ones of short periods (packed figures).
            if (kStreamsOneEntry && stream_ && end - start >= kSparseValues) {
                StreamOne(end, value);
            } else {
                results_[end] = value;
            }
        } else if (stream_ && end - start >= kSparseValues) {
            Stream(start, end, value);
        } else {
            WritePending();
            // Most periods of unordered or monthly dates have one entry.
            results_[start] = value;
            for (int32_t j = start + 1; j <= end; ++j) {
                results_[j] = value;
            }
        }
        base_ = end;
    }

    // Whether WriteShortPeriods may be called: packed figures read values
    // ahead of results written, so only a figure that reads values, and
    // only where the walk chose more than one lane.
    bool Packed() const { return lanes_ != FigureLanes::Scalar && figure_.ReadsValues(); }

#if defined(__SSE2__)
    // The periods that start at from + j for the set bits j of starts, from
    // f (the one after the last written) up to l, which starts the next.
    void WriteShortPeriods(int32_t from, EntryMask starts, int32_t f, int32_t l) {
        WritePending();
        ombrisk::WriteShortPeriods<PeriodEndOnly>(figure_, lanes_, values_, results_, from, starts, f, l);
        base_ = from + l - 1;
    }
#endif

    // Every result written is in memory order with the caller's later
    // accesses: streamed stores are not, until a fence.
    void Finish() {
        WritePending();
#if defined(__SSE2__)
        if (stream_) {
            _mm_sfence();
        }
#endif
    }

private:
    // A results array larger than the caches would have each line written
    // read from memory first, only to be overwritten: results go to memory
    // directly instead. Filled entry by entry, an aligned pair of entries at
    // a time, each pair once: an entry that begins a pair waits for the next
    // period's value to make its pair, and an entry that ends one with
    // nothing before it waiting is written alone. At period ends, one entry
    // at a time, which leaves the rest of its line as it was.
    static bool CanStream(const double* results) {
#if defined(__SSE2__)
        return reinterpret_cast<uintptr_t>(results) % sizeof(double) == 0;
#else
        static_cast<void>(results);
        return false;
#endif
    }

    void Stream(int32_t start, int32_t end, double value) {
#if defined(__SSE2__)
        int32_t j = start;
        if (pending_) {
            _mm_stream_pd(results_ + start - 1, _mm_set_pd(value, pendingValue_));
            pending_ = false;
            ++j;
        } else if (reinterpret_cast<uintptr_t>(results_ + j) % 16 != 0) {
            results_[j] = value;
            ++j;
        }
        const __m128d both = _mm_set1_pd(value);
        for (; j < end; j += 2) {
            _mm_stream_pd(results_ + j, both);
        }
        if (j == end) {
            pending_ = true;
            pendingValue_ = value;
        }
#else
        static_cast<void>(start);
        static_cast<void>(end);
        static_cast<void>(value);
#endif
    }

#if defined(__x86_64__)
    static constexpr bool kStreamsOneEntry = true;
    void StreamOne(int32_t at, double value) {
        long long bits;
        std::memcpy(&bits, &value, sizeof bits);
        _mm_stream_si64(reinterpret_cast<long long*>(results_ + at), bits);
    }
#elif defined(__SSE2__)
    // 32-bit x86 has no 8-byte store to memory from a general register (two
    // 4-byte ones measured no faster than the cache): a byte-masked store
    // writes the entry's half of the aligned 16 bytes that hold it. Those
    // lie in one page, the entry's, so the half left alone is never memory
    // the caller does not have.
    static constexpr bool kStreamsOneEntry = true;
    void StreamOne(int32_t at, double value) {
        const auto address = reinterpret_cast<uintptr_t>(results_ + at);
        const int upper = -static_cast<int>((address >> 3) & 1);  // all ones for the upper half
        const __m128i half = _mm_set_epi32(upper, upper, ~upper, ~upper);
        _mm_maskmoveu_si128(_mm_castpd_si128(_mm_set1_pd(value)), half,
                            reinterpret_cast<char*>(address & ~uintptr_t{15}));
    }
#else
    static constexpr bool kStreamsOneEntry = false;
    void StreamOne(int32_t at, double value) { results_[at] = value; }
#endif

    // The entry waiting for its pair, written alone: before anything else
    // writes results, and at the end.
    void WritePending() {
        if (pending_) {
            results_[base_] = pendingValue_;
            pending_ = false;
        }
    }

    // A figure reads only a period's first and last values. Periods this long
    // or longer leave them too far apart for the hardware to see a stream in
    // them, so the last value of the period four periods on, if periods stay
    // this long, is fetched ahead; so is its results line, when results are
    // written at period ends only and not streamed, ready to be written where
    // the CPU can: a line fetched only to be read has to be fetched again for
    // the store, and that store holds up every store after it, the 32-bit
    // code's spills too. Results written at every entry form a stream the
    // hardware keeps up with.
    static constexpr int32_t kSparseValues = 8;
    void PrefetchNextPeriodEnd(int32_t start, int32_t end) const {
        // min(end + 4 * length, count - 1) in 32 bits: 4 * length cannot
        // wrap when it fits in the room left.
        const auto length = static_cast<uint32_t>(end - start) + 1;
        const auto room = static_cast<uint32_t>(count_ - 1 - end);
        const int32_t at = length <= room / 4 ? end + static_cast<int32_t>(4 * length) : count_ - 1;
        PrefetchAhead(values_ + at, 0);
        if (PeriodEndOnly && !(kStreamsOneEntry && stream_)) {
            if (prefetchForWrite_) {
                PrefetchForWrite(results_ + at);
            } else {
                PrefetchAhead<true>(results_ + at, 0);
            }
        }
    }

    const double* values_;
    double* results_;
    int32_t count_;
    Figure figure_;
    FigureLanes lanes_;
    bool stream_;
    bool prefetchForWrite_;
    bool pending_ = false;  // results_[base_] waits for its pair
    double pendingValue_ = 0.0;
    int32_t base_ = 0;  // the first period is measured from its own first value
};

// The open period [start, ...] with `key`, as keys arrive entry by entry.
struct OpenPeriod {
    int32_t start;
    int32_t key;
};

// What taking a run of keys leaves: the period then open, and how many
// periods ended. Returned rather than updated in place, so that the loop
// over long periods keeps its open period in registers.
struct TakenKeys {
    OpenPeriod open;
    int32_t ended;
};

#if defined(__SSE2__)
// Bit j set: keys[j] starts a period, as it differs from the key before it
// (`before`, for keys[0]). n <= kEntryMaskBits.
inline EntryMask PeriodStarts(const int32_t* keys, int32_t n, int32_t before) {
    EntryMask same = keys[0] == before ? 1 : 0;
    int32_t j = 1;
    for (; j + 4 <= n; j += 4) {
        const __m128i these = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + j));
        const __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + j - 1));
        const int equal = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(these, previous)));
        same |= static_cast<EntryMask>(equal) << j;
    }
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
    writer.Write(open.start, from + f - 1);
    if (l > f) {
        writer.WriteShortPeriods(from, starts, f, l);
    }
    return {{from + l, keys[l]}, SetBits(starts)};
}
#endif

// Takes keys[0..n), the keys of entries from, from + 1, ...: each key that
// differs from the open period's ends that period.
template <class Writer>
TakenKeys TakeKeys(const int32_t* keys, int32_t from, int32_t n, OpenPeriod open, Writer& writer) {
    TakenKeys taken{open, 0};
#if defined(__SSE2__)
    if (writer.Packed()) {
        for (int32_t c = 0; c < n; c += kEntryMaskBits) {
            const int32_t m = n - c < kEntryMaskBits ? n - c : kEntryMaskBits;
            const TakenKeys chunk = TakeKeyChunk(keys + c, from + c, m, taken.open, writer);
            taken = {chunk.open, taken.ended + chunk.ended};
        }
        return taken;
    }
#endif
    for (int32_t j = 0; j < n; ++j) {
        if (keys[j] != taken.open.key) {
            writer.Write(taken.open.start, from + j - 1);
            taken = {{from + j, keys[j]}, taken.ended + 1};
        }
    }
    return taken;
}

// When periods keep ending after an entry or two (this many in a row), keys
// are worked out this many at a time by the block key kernel, both as the
// walk takes dates and when every key is worked out beforehand.
constexpr int32_t kShortPeriodsInARow = 16;
constexpr int32_t kKeyBlock = 256;

// Keys of a series read straight from its dates. Long periods are answered
// span by span by the cursor; once periods keep coming one or two entries
// long (monthly data, dates in no order), keys are worked out a block at a
// time instead, in a loop with nothing else in it, until periods get long
// again.
class DateKeys {
public:
    DateKeys(const double* dates, int32_t count, bool byYear) : dates_(dates), count_(count), cursor_(byYear) {}

    template <class Writer>
    void Walk(Writer& writer) {
        OpenPeriod open{0, cursor_.KeyOf(dates_[0])};
        int32_t shortPeriods = 0;  // in a row
        int32_t i = 1;
        while (i < count_) {
            if (shortPeriods >= kShortPeriodsInARow) {
                const int32_t n = count_ - i < kKeyBlock ? count_ - i : kKeyBlock;
                const TakenKeys taken = TakeBlock(i, n, open, writer);
                open = taken.open;
                if (taken.ended < n / 4) {
                    shortPeriods = 0;
                }
                i += n;
                continue;
            }
            const int32_t key = cursor_.KeyOf(dates_[i]);
            if (key != open.key) {
                shortPeriods = i - open.start <= 2 ? shortPeriods + 1 : 0;
                writer.Write(open.start, i - 1);
                open = {i, key};
            }
            ++i;
            // One date more in the remembered span: the rest of it is likely
            // to follow, and is scanned in one go.
            if (cursor_.SpanKey() == key) {
                i += cursor_.CountInSpan(dates_ + i, count_ - i);
            }
        }
        writer.Write(open.start, count_ - 1);
    }

private:
    // Out of line, so that the block of keys on its stack leaves the span
    // loop's frame small: in 32-bit code that frame's spills decide the
    // speed of sorted series.
    template <class Writer>
    OMBRISK_NOINLINE TakenKeys TakeBlock(int32_t i, int32_t n, OpenPeriod open, Writer& writer) {
        int32_t block[kKeyBlock];
        cursor_.KeysOf(dates_ + i, n, block);
        return TakeKeys(block, i, n, open, writer);
    }

    const double* dates_;
    int32_t count_;
    PeriodKeyCursor cursor_;
};

// Keys worked out beforehand, one per entry.
class KeyArray {
public:
    KeyArray(const int32_t* keys, int32_t count) : keys_(keys), count_(count) {}

    template <class Writer>
    void Walk(Writer& writer) const {
        const OpenPeriod open = TakeKeys(keys_ + 1, 1, count_ - 1, {0, keys_[0]}, writer).open;
        writer.Write(open.start, count_ - 1);
    }

private:
    const int32_t* keys_;
    int32_t count_;
};

// One walk over count entries whose keys come from `keys` (DateKeys or KeyArray).
template <class Keys, class Figure>
void WalkPeriods(Keys& keys, const double* values, double* results, int32_t count, bool periodEndOnly,
                 Figure figure, FigureLanes lanes, bool stream) {
    if (periodEndOnly) {
        PeriodWriter<true, Figure> writer(values, results, count, figure, lanes, stream);
        keys.Walk(writer);
        writer.Finish();
    } else {
        PeriodWriter<false, Figure> writer(values, results, count, figure, lanes, stream);
        keys.Walk(writer);
        writer.Finish();
    }
}

// Walks dates/values/results of count entries with the given figure, the
// figures of short periods at most `widest` lanes at a time, and results
// of streamFrom entries or more streamed to memory.
template <class Figure>
void PeriodWalk(const double* dates, const double* values, double* results, int32_t count, bool byYear,
                bool periodEndOnly, Figure figure, FigureLanes widest = WidestFigureLanes(),
                int32_t streamFrom = kStreamResultsFrom) {
    if (count <= 0) {
        return;
    }
    // Results that share memory with values or dates get their figures one
    // at a time, each read and write in the walk's order: with values ==
    // results, each base is the figure just written.
    const bool shared = ArraysOverlap(results, values, count) || ArraysOverlap(results, dates, count);
    const FigureLanes lanes = shared ? FigureLanes::Scalar : widest;
    const bool stream = !shared && count >= streamFrom;
    if (!ResultsOverlapUnreadDates(dates, results, count)) {
        DateKeys keys(dates, count, byYear);
        WalkPeriods(keys, values, results, count, periodEndOnly, figure, lanes, stream);
        return;
    }
    // Every key is computed before the first figure is written.
    auto* keys = static_cast<int32_t*>(std::calloc(static_cast<size_t>(count), sizeof(int32_t)));
    if (keys == nullptr) {
        // Nothing can be reported; leave results exactly as the caller had them.
        return;
    }
    ComputePeriodKeys(dates, count, byYear, keys);
    KeyArray keyArray(keys, count);
    WalkPeriods(keyArray, values, results, count, periodEndOnly, figure, lanes, stream);
    std::free(keys);
}

}  // namespace ombrisk

#endif
