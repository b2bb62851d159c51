// The library's own source, compiled here: its object stays in the package.
#include "library/kernels_sse2.cpp"
