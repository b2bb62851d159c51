// What the running CPU has, as the compiler's runtime read it once when the
// library loaded (cpuid is slow in a virtual machine): nothing is asked of
// the CPU per call.
#ifndef OMBRISK_CPU_FEATURES_H
#define OMBRISK_CPU_FEATURES_H

namespace ombrisk {

// AVX2: whether the avx2 kernels (kernels.h) may run.
inline bool CpuHasAvx2() {
#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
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
