// Whether this build carries AVX code paths, chosen at run time.
#ifndef OMBRISK_AVX_DISPATCH_H
#define OMBRISK_AVX_DISPATCH_H

// 64-bit Linux builds carry AVX loops beside their SSE2 ones. Windows builds
// do not: GCC cannot align the stack for AVX spills there. Both give the
// same bits: the packed operations are the same IEEE ones.
#if defined(__x86_64__) && !defined(_WIN32) && defined(__GNUC__)
#define OMBRISK_AVX 1
#include <immintrin.h>
#define OMBRISK_TARGET_AVX __attribute__((target("avx")))
#endif

namespace ombrisk {

#if OMBRISK_AVX
// The CPU's answer, read once by the compiler's runtime when the library loads.
inline bool CpuHasAvx() { return __builtin_cpu_supports("avx"); }
#endif

}  // namespace ombrisk

#endif
