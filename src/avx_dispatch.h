// Whether this build carries AVX2 code paths, and whether the CPU can run them.
#ifndef OMBRISK_AVX_DISPATCH_H
#define OMBRISK_AVX_DISPATCH_H

// Every x86 build, the DLLs too, defines OMBRISK_AVX2 and carries the AVX2
// block key kernel and span scan beside the SSE2 ones, each in a source of
// its own compiled for AVX2 (src/CMakeLists.txt says how). Both give the
// same bits: the packed operations are the same IEEE and integer ones.

namespace ombrisk {

#if OMBRISK_AVX2
// The CPU's answer, read once by the compiler's runtime when the library
// loads (cpuid is slow in a virtual machine): nothing is asked per call.
inline bool CpuHasAvx2() { return __builtin_cpu_supports("avx2"); }
#endif

}  // namespace ombrisk

#endif
