// The one table of kernels, widest first, and the choice among them.
#include "kernels.h"

#include <cstring>

#include "cpu_features.h"
#include "tuning.h"

namespace ombrisk {
namespace {

bool Always() { return true; }
#if OMBRISK_AVX2 && !OMBRISK_WITHOUT_AVX2
bool WithAvx2() { return CpuHasAvx2(); }
#endif

#if OMBRISK_WITHOUT_PACKED_FIGURES
#define OMBRISK_SHORT_PERIODS(set)               \
    {                                            \
        {nullptr, nullptr}, { nullptr, nullptr } \
    }
#else
#define OMBRISK_SHORT_PERIODS(set)                                   \
    {                                                                \
        {set::RelativeShortPeriods, set::RelativeShortPeriodEnds}, { \
            set::ScaledShortPeriods, set::ScaledShortPeriodEnds      \
        }                                                            \
    }
#endif

// Constant data (addresses only): nothing runs when the library loads.
constexpr Kernels kAll[] = {
#if OMBRISK_AVX2 && !OMBRISK_WITHOUT_AVX2
    {"avx2", WithAvx2, avx2::BlockKeys, avx2::CountInSpan, OMBRISK_SHORT_PERIODS(avx2)},
#endif
#if defined(__SSE2__)
    {"sse2", Always, sse2::BlockKeys, sse2::CountInSpan, OMBRISK_SHORT_PERIODS(sse2)},
#endif
    {"scalar", Always, scalar::BlockKeys, scalar::CountInSpan, {{nullptr, nullptr}, {nullptr, nullptr}}},
};
constexpr int32_t kCount = sizeof kAll / sizeof kAll[0];

}  // namespace

const Kernels& ChooseKernels() {
    for (const Kernels& k : kAll) {
        if (k.runsHere()) {
            return k;
        }
    }
    return kAll[kCount - 1];
}

const Kernels* FindKernels(const char* name) {
    for (const Kernels& k : kAll) {
        if (std::strcmp(k.name, name) == 0) {
            return k.runsHere() ? &k : nullptr;
        }
    }
    return nullptr;
}

KernelList AllKernels() { return {kAll, kCount}; }

}  // namespace ombrisk
