// The kernels: for each instruction set, every loop built for it, in a
// namespace of its own (ombrisk::scalar, ombrisk::sse2, ombrisk::avx2), each
// in one source compiled for that set (kernels_scalar.cpp, kernels_sse2.cpp,
// kernels_avx2.cpp). A call picks one table of them (ChooseKernels) and uses
// it throughout; nothing inside a kernel asks which set it runs on.
//
// Every kernel gives exactly the bits of the scalar steps: packed IEEE
// arithmetic rounds like scalar, and each lane does the scalar form's
// operations in the same order.
//
// Since the source whose functions are compiled for AVX2 defines only names
// in ombrisk::avx2, no inline function compiled there can be merged into code
// that runs on CPUs without it (a test lists the AVX2 object's symbols).
#ifndef OMBRISK_KERNELS_H
#define OMBRISK_KERNELS_H

#include <cstdint>

#include "cpu_features.h"
#include "entry_mask.h"
#include "exact_math.h"

namespace ombrisk {

// keys[j] = the month (or, by year, the year) of dates[j] for j in [0, n),
// exactly as the breakdown gives it.
using BlockKeysFn = void (*)(const double* dates, int32_t n, bool byYear, int32_t* keys);

// How many of dates[0..n), from the first on, have a Julian date in
// [first, end): the inner loop of every sorted series.
using CountInSpanFn = int32_t (*)(const double* dates, int32_t n, double first, double end);

// Figures of the periods that start at entries from + j, for the set bits j
// of starts from f up to (not including) l, which is set too: each ends
// where the next starts, and the period before from + f ended at
// from + f - 1. reference is Ombrisk2's (the relative change ignores it).
// Results must share no memory with values, which are read ahead of results
// written, and the figure must read values (not a zero or NaN reference).
using ShortPeriodsFn = void (*)(double reference, const double* values, double* results, int32_t from, EntryMask starts,
                                int32_t f, int32_t l);

enum class FigureKind { Relative = 0, Scaled = 1 };

struct Kernels {
    const char* name;  // "avx2", "sse2", "scalar"
    bool (*runsHere)();
    BlockKeysFn blockKeys;
    CountInSpanFn countInSpan;
    // [figure][periodEndOnly]; null where short periods get their figures one
    // at a time.
    ShortPeriodsFn shortPeriods[2][2];
};

// The first table, from the widest to the plainest, that the CPU can run.
const Kernels& ChooseKernels();

// The table of that name if this build has it and the CPU can run it, else
// null: for tests and benchmarks, which run the library with each.
const Kernels* FindKernels(const char* name);

// Every table this build has, widest first, whether the CPU runs it or not.
struct KernelList {
    const Kernels* first;
    int32_t count;
};
KernelList AllKernels();

namespace scalar {
void BlockKeys(const double* dates, int32_t n, bool byYear, int32_t* keys);
int32_t CountInSpan(const double* dates, int32_t n, double first, double end);
}  // namespace scalar

// The kernels that the sse2 and avx2 namespaces each define.
#define OMBRISK_PACKED_KERNELS                                                                                       \
    void BlockKeys(const double* dates, int32_t n, bool byYear, int32_t* keys);                                      \
    int32_t CountInSpan(const double* dates, int32_t n, double first, double end);                                   \
    void RelativeShortPeriods(double, const double* values, double* results, int32_t from, EntryMask starts,         \
                              int32_t f, int32_t l);                                                                 \
    void RelativeShortPeriodEnds(double, const double* values, double* results, int32_t from, EntryMask starts,      \
                                 int32_t f, int32_t l);                                                              \
    void ScaledShortPeriods(double reference, const double* values, double* results, int32_t from, EntryMask starts, \
                            int32_t f, int32_t l);                                                                   \
    void ScaledShortPeriodEnds(double reference, const double* values, double* results, int32_t from,                \
                               EntryMask starts, int32_t f, int32_t l);

#if defined(__SSE2__)
namespace sse2 {
OMBRISK_PACKED_KERNELS
}  // namespace sse2
#endif

#if OMBRISK_AVX2
namespace avx2 {
OMBRISK_PACKED_KERNELS
}  // namespace avx2
#endif

#undef OMBRISK_PACKED_KERNELS

}  // namespace ombrisk

#endif
