/* A stand-in for the library with the faults that check_x87.py looks for: on
   32-bit x86 with SSE2 math, GCC still converts int64 to double on the x87
   unit, divides int64 through libgcc, and libgcc's own helpers (here the one
   for powi) use x87 arithmetic. */
#include <stdint.h>

__declspec(dllexport) double Ombrisk(int64_t a) { return (double)a; }

__declspec(dllexport) int32_t Ombrisk2(int64_t a, int64_t b) { return (int32_t)(a / b); }

__declspec(dllexport) void Power(double *x, int n) { *x = __builtin_powi(*x, n); }
