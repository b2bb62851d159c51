// Which AVX code paths this build carries, and whether the CPU can run them.
#ifndef OMBRISK_AVX_DISPATCH_H
#define OMBRISK_AVX_DISPATCH_H

// 64-bit Linux builds carry an AVX span scan beside the SSE2 one, inline
// with a target attribute. Windows builds do not: GCC cannot align the stack
// for AVX spills there. Both give the same bits: the packed operations are
// the same IEEE ones.
#if defined(__x86_64__) && !defined(_WIN32) && defined(__GNUC__)
#define OMBRISK_AVX 1
#include <immintrin.h>
#define OMBRISK_TARGET_AVX __attribute__((target("avx")))
#endif

// Every x86 build, Windows too, carries the AVX2 block key kernel: its source
// is compiled on its own for AVX2 (src/CMakeLists.txt says how), which
// defines OMBRISK_AVX2_KERNEL.

namespace ombrisk {

// The CPU's answers, read once by the compiler's runtime when the library
// loads (cpuid is slow in a virtual machine): nothing is asked per call.
#if OMBRISK_AVX
inline bool CpuHasAvx() { return __builtin_cpu_supports("avx"); }
#endif
#if OMBRISK_AVX2_KERNEL
inline bool CpuHasAvx2() { return __builtin_cpu_supports("avx2"); }
#endif

}  // namespace ombrisk

#endif
