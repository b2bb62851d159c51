// Included by every source of the program that reads or writes numbers: it
// parses and prints figures exactly, which -ffast-math and
// -ffinite-math-only would not let it do (NaN, infinities, rounding).
#ifndef OMBRISK_CLI_EXACT_MATH_H
#define OMBRISK_CLI_EXACT_MATH_H

#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error \
    "the ombrisk program must be compiled without -ffast-math and -ffinite-math-only: they let the compiler assume no NaN or infinity, which changes how numbers are read and written. Remove them or add -fno-fast-math after them."
#endif

#endif
