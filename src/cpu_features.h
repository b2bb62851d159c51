// What the running CPU has, as the compiler's runtime read it once when the
// library loaded (cpuid is slow in a virtual machine): nothing is asked of
// the CPU per call. And which kernels this compiler builds, from the sources
// alone: no build system's flag decides it.
#ifndef OMBRISK_CPU_FEATURES_H
#define OMBRISK_CPU_FEATURES_H

// OMBRISK_AVX2: whether kernels_avx2.cpp has its kernels. x86 GCC and clang
// compile them for AVX2 by a target attribute, whatever flags the rest gets;
// other compilers and CPUs go without. GCC does not align the stack for the
// 32-byte spills of AVX2 code on Windows (GCC bug 54412), so there the kernels
// are built only where the build assembles aligned vector moves as unaligned
// ones (src/CMakeLists.txt says so with OMBRISK_UNALIGNED_VECTOR_MOVES).
#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
#if (defined(_WIN32) || defined(__CYGWIN__)) && !defined(__clang__) && !OMBRISK_UNALIGNED_VECTOR_MOVES
#define OMBRISK_AVX2 0
#else
#define OMBRISK_AVX2 1
#endif
#else
#define OMBRISK_AVX2 0
#endif

namespace ombrisk {

// AVX2: whether the avx2 kernels (kernels.h) may run.
inline bool CpuHasAvx2() {
#if OMBRISK_AVX2
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// PREFETCHW, which fetches a cache line to be written. clang's runtime check
// does not know the feature; those builds prefetch to read.
inline bool CpuHasPrefetchW() {
#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__) && !defined(__clang__)
    return __builtin_cpu_supports("prfchw");
#else
    return false;
#endif
}

}  // namespace ombrisk

#endif
