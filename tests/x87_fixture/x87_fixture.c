/* A stand-in for the library with both faults that check_x87.py looks for: on
   32-bit x86 with SSE2 math, GCC still converts int64 to double on the x87
   unit, and divides int64 through libgcc. */
#include <stdint.h>

__declspec(dllexport) double Ombrisk(int64_t a) { return (double)a; }

__declspec(dllexport) int32_t Ombrisk2(int64_t a, int64_t b) { return (int32_t)(a / b); }
