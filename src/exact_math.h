// Every source of the library includes this (through calendar.h or
// kernels.h): the figures are exact IEEE double arithmetic in a fixed order,
// and the flags that let a compiler drop NaN and infinities or reorder
// operations would change them. Whoever compiles the sources (CMake, an R or
// Python build, a user's own flags) gets an error instead of other figures.
#ifndef OMBRISK_EXACT_MATH_H
#define OMBRISK_EXACT_MATH_H

#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error \
    "Ombrisk must be compiled without -ffast-math and -ffinite-math-only: they let the compiler assume no NaN or infinity and reorder arithmetic, which changes the figures (NaN and no-value periods among them). Remove them or add -fno-fast-math after them."
#endif

#endif
