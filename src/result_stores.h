// How a period's figure is stored into results: a compile-time policy of the
// period writer, like its placement (PeriodEndOnly: the period's last entry
// only, or every entry of it).
//
// Each policy gives Write(results, start, end, value), the figure of the
// period [start, end]; BeforeOtherWrites(results), before results are written
// by anything else (a short-period kernel); Finish(results), once the last
// period is written; and PrefetchResult(results, at), asked for the entry that
// a later period will end at.
#ifndef OMBRISK_RESULT_STORES_H
#define OMBRISK_RESULT_STORES_H

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cpu_features.h"
#include "prefetch.h"
#include "tuning.h"

namespace ombrisk {

// Through the cache.
template <bool PeriodEndOnly>
class CachedStores {
public:
    static constexpr bool kPeriodEndOnly = PeriodEndOnly;

    CachedStores() : prefetchForWrite_(PeriodEndOnly && tuning::kPrefetchForWrite && CpuHasPrefetchW()) {}

    static void Write(double* results, int32_t start, int32_t end, double value) {
        if (PeriodEndOnly) {
            results[end] = value;
            return;
        }
        // Most periods of unordered or monthly dates have one entry.
        results[start] = value;
        for (int32_t j = start + 1; j <= end; ++j) {
            results[j] = value;
        }
    }
    void BeforeOtherWrites(double*) const {}
    void Finish(double*) const {}

    // Only at period ends: results written at every entry form a stream that
    // the hardware keeps up with (fetching them too made it slower, commit
    // f787fa0).
    void PrefetchResult(double* results, int32_t at) const {
        if (!PeriodEndOnly) {
            return;
        }
        const auto bytes = static_cast<uintptr_t>(at) * sizeof(double);
        if (prefetchForWrite_) {
            PrefetchForWriteAt(results, bytes);
        } else {
            PrefetchAt<true>(results, bytes);
        }
    }

private:
    bool prefetchForWrite_;
};

#if defined(__SSE2__)
// Whether StreamedStores may write results: 8-byte aligned.
inline bool CanStream(const double* results) { return reinterpret_cast<uintptr_t>(results) % sizeof(double) == 0; }

// Straight to memory, for results larger than the caches: without it each
// line would be read from memory first, only to be overwritten. Only for
// results that share no memory with values or dates (CanStream), and only
// for periods of tuning::kStreamPeriodsFrom entries or more; shorter ones go
// through the cache, as packed figures do.
template <bool PeriodEndOnly>
class StreamedStores {
public:
    static constexpr bool kPeriodEndOnly = PeriodEndOnly;

    void Write(double* results, int32_t start, int32_t end, double value) {
        if (end - start >= tuning::kStreamPeriodsFrom - 1) {
            if (PeriodEndOnly && kHoldPeriodEnds) {
                HoldEnd(results, end, value);
            } else if (PeriodEndOnly) {
                StreamOne(results, end, value);
            } else {
                StreamRun(results, start, end, value);
            }
        } else {
            BeforeOtherWrites(results);
            CachedStores<PeriodEndOnly>::Write(results, start, end, value);
        }
    }

    // The held-back entry, written now: at period ends streamed, at every
    // entry alone, without its pair.
    void BeforeOtherWrites(double* results) {
        if (pending_) {
            if (PeriodEndOnly) {
                StreamOne(results, pendingAt_, pendingValue_);
            } else {
                results[pendingAt_] = pendingValue_;
            }
            pending_ = false;
        }
    }

    // Streamed stores are not in memory order with the caller's later
    // accesses until a fence.
    void Finish(double* results) {
        BeforeOtherWrites(results);
        _mm_sfence();
    }

    void PrefetchResult(double*, int32_t) const {}

private:
    // An entry is held back in two cases, and a held-back entry has not been
    // written yet: whatever writes results next writes it first.
    //
    // At period ends in 32-bit code (kHoldPeriodEnds), each figure waits
    // until the next long period ends: the masked store stalls the walk until
    // the value it stores is worked out, and one stored at once waits for the
    // period's division (daily series of 10^7 entries in the 32-bit DLL:
    // Ombrisk2 1.7 against 1.26 ns an entry, Ombrisk 1.33 against 1.27).
    // The 64-bit store does not stall so: there holding costs (win64 Ombrisk
    // 1.06 against 0.89 ns).
    void HoldEnd(double* results, int32_t end, double value) {
        BeforeOtherWrites(results);
        pending_ = true;
        pendingAt_ = end;
        pendingValue_ = value;
    }

    // Every entry of a period, an aligned pair of entries at a time, each pair
    // once: an entry that begins a pair waits for the next period's value to
    // make its pair, and an entry that ends one with nothing before it
    // waiting is written alone.
    void StreamRun(double* results, int32_t start, int32_t end, double value) {
        int32_t j = start;
        if (pending_) {
            _mm_stream_pd(results + start - 1, _mm_set_pd(value, pendingValue_));
            pending_ = false;
            ++j;
        } else if (reinterpret_cast<uintptr_t>(results + j) % 16 != 0) {
            results[j] = value;
            ++j;
        }
        const __m128d both = _mm_set1_pd(value);
        for (; j < end; j += 2) {
            _mm_stream_pd(results + j, both);
        }
        if (j == end) {
            pending_ = true;
            pendingAt_ = end;
            pendingValue_ = value;
        }
    }

    // One entry, which leaves the rest of its line as it was.
#if defined(__x86_64__)
    static constexpr bool kHoldPeriodEnds = false;
    static void StreamOne(double* results, int32_t at, double value) {
        long long bits;
        std::memcpy(&bits, &value, sizeof bits);
        _mm_stream_si64(reinterpret_cast<long long*>(results + at), bits);
    }
#else
    // 32-bit x86 has no 8-byte store to memory from a general register (two
    // 4-byte ones measured no faster than the cache): a byte-masked store
    // writes the entry's half of the aligned 16 bytes that hold it. Those
    // lie in one page, the entry's, so the half left alone is never memory
    // the caller does not have.
    static constexpr bool kHoldPeriodEnds = true;
    static void StreamOne(double* results, int32_t at, double value) {
        const auto address = reinterpret_cast<uintptr_t>(results + at);
        const int upper = -static_cast<int>((address >> 3) & 1);  // all ones for the upper half
        const __m128i half = _mm_set_epi32(upper, upper, ~upper, ~upper);
        _mm_maskmoveu_si128(_mm_castpd_si128(_mm_set1_pd(value)), half,
                            reinterpret_cast<char*>(address & ~uintptr_t{15}));
    }
#endif

    bool pending_ = false;
    int32_t pendingAt_ = 0;
    double pendingValue_ = 0.0;
};
#endif

}  // namespace ombrisk

#endif
