// The values that switch the fast paths on and off, each with the number that
// chose it, and the build switches that leave a path out for measuring what it
// gains (docs/performance.md: a row per path, measured on the three targets).
//
// A switch is a compile definition, OMBRISK_WITHOUT_<PATH>=1, set by the CMake
// option OMBRISK_WITHOUT (a list of paths, or all): only for building a
// library to time against, which the test command also tests with every path
// left out; the library reads no setting at run time.
#ifndef OMBRISK_TUNING_H
#define OMBRISK_TUNING_H

#include <cstdint>

#ifndef OMBRISK_WITHOUT_AVX2
#define OMBRISK_WITHOUT_AVX2 0  // the avx2 kernels: the sse2 ones run instead
#endif
#ifndef OMBRISK_WITHOUT_SPAN_SCAN
#define OMBRISK_WITHOUT_SPAN_SCAN 0  // dates checked one by one against the remembered span
#endif
#ifndef OMBRISK_WITHOUT_KEY_BLOCKS
#define OMBRISK_WITHOUT_KEY_BLOCKS 0  // keys of short periods from the cursor, date by date
#endif
#ifndef OMBRISK_WITHOUT_PACKED_FIGURES
#define OMBRISK_WITHOUT_PACKED_FIGURES 0  // the figures of short periods one at a time
#endif
#ifndef OMBRISK_WITHOUT_PREFETCH_DATES
#define OMBRISK_WITHOUT_PREFETCH_DATES 0  // the span scan fetches no dates ahead
#endif
#ifndef OMBRISK_WITHOUT_PREFETCH_ENDS
#define OMBRISK_WITHOUT_PREFETCH_ENDS 0  // no period end's value or result fetched ahead
#endif
#ifndef OMBRISK_WITHOUT_PREFETCHW
#define OMBRISK_WITHOUT_PREFETCHW 0  // results lines fetched ahead to be read, not written
#endif
#ifndef OMBRISK_WITHOUT_STREAMING
#define OMBRISK_WITHOUT_STREAMING 0  // results of any size through the cache
#endif

namespace ombrisk {
namespace tuning {

// Key blocks (key_walk.h). When this many periods in a row have ended after
// at most kShortPeriodEntries entries (monthly data, dates in no order),
// keys are worked out kKeyBlock at a time by the block key kernel, until a
// block has fewer than one period end per kEntriesPerPeriodEnd entries.
// 16 and the quarter are not measured alone: a guess that a sorted series
// never meets 16 one- or two-entry months in a row. 256 against 128: the
// 32-bit DLL's one-entry periods 5 to 7 % faster, native the same, 512 no
// better (commit ddc060c).
inline constexpr int32_t kShortPeriodsInARow = OMBRISK_WITHOUT_KEY_BLOCKS ? INT32_MAX : 16;
inline constexpr int32_t kShortPeriodEntries = 2;
inline constexpr int32_t kKeyBlock = 256;
inline constexpr int32_t kEntriesPerPeriodEnd = 4;

// The span scan (kernels_*.cpp): a sorted series checks that its dates stay
// in the remembered month or year 8 at a time with SSE2, 16 with AVX2, which
// also makes a daily series leave its month on the same step every time, for
// the branch predictor to learn.
inline constexpr bool kScanSpans = !OMBRISK_WITHOUT_SPAN_SCAN;

// The AVX2 block key kernel works in chunks of this many dates with no call
// inside, and leaves the dates of the Julian calendar and those outside the
// range to after each chunk: a call clobbers every vector register, and with
// one inside the loop the kernel alone took 0.78 ns a date instead of 0.70
// (commit 8b70318). 64 is the width of the mask of dates left over.
inline constexpr int32_t kAvx2KeyChunk = 64;

// The cursor (key_cursor.h): on misses in a row it works out the key alone,
// and remembers the missed span only every kMissesPerSpan-th time: in dates
// in no order, storing a span's first and last day cost more than the key
// (commit 3551286; 8 is not measured against other values).
inline constexpr uint32_t kMissesPerSpan = 8;

// The span scan fetches dates this far ahead of itself, for memory to answer
// before the scan gets there: with it and the period end fetch below, a daily
// series of 10^7 entries went from 1.5-2.5 to about 1.25 times the floor
// (commit f787fa0; 1 KB itself is not measured against other distances).
inline constexpr bool kPrefetchDates = !OMBRISK_WITHOUT_PREFETCH_DATES;
inline constexpr uintptr_t kPrefetchDatesBytes = 1024;

// A figure reads only a period's first and last values. Periods of at least
// kPrefetchEndsFrom entries leave them too far apart for the hardware to see
// a stream, so the last value (and, at period ends only, the results line) of
// the period kPrefetchPeriodsAhead periods on, if periods stay this long, is
// fetched ahead. Shorter periods are in the hardware's stream. 9 entries and
// 4 periods are not measured against other values.
inline constexpr int32_t kPrefetchEndsFrom = OMBRISK_WITHOUT_PREFETCH_ENDS ? INT32_MAX : 9;
inline constexpr uint32_t kPrefetchPeriodsAhead = 4;
// Where the CPU has PREFETCHW, a results line written at period ends only is
// fetched ahead to be written: one fetched only to be read has to be fetched
// again for the store, which holds up every store after it, the 32-bit
// code's spills too: daily series at period ends under Wine went from
// 2.2-2.35 to 1.7 times the floor, natively from 1.4 to 1.3 (commit f64cce6).
inline constexpr bool kPrefetchForWrite = !OMBRISK_WITHOUT_PREFETCHW;

// Results of at least this many entries (16 MB, more than a caller can hope
// to find still in cache) go straight to memory, without each line being read
// first: daily series at every entry from 1.32 to 1.10-1.15 times the floor
// natively, 1.45 to 1.31 under Wine (commit 4b278eb); at period ends natively
// 1.28 to 0.93-0.99 (86d11b6), the 32-bit DLL 1.7 to 1.3-1.45 (87e82ed).
// 2^21 itself is a guess at the caches' size, not measured.
inline constexpr int32_t kStreamResultsFrom = OMBRISK_WITHOUT_STREAMING ? INT32_MAX : int32_t{1} << 21;
// Only periods of at least this many entries are streamed: single streamed
// stores among the cached ones of packed figures took the 32-bit DLL's
// monthly series at period ends from 3.5 to 5.5 times the floor (commit
// e5153b9), and streamed pairs cost it 2-4 % at every entry (0e2cb2e).
inline constexpr int32_t kStreamPeriodsFrom = 9;

}  // namespace tuning
}  // namespace ombrisk

#endif
