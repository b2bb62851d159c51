// Asking for cache lines ahead of use. Addresses are formed as integers: they
// may lie past an array, or off a null values array that a figure never
// reads (Ombrisk2 with a zero or NaN reference), where pointer arithmetic
// would be undefined; a prefetch never faults.
#ifndef OMBRISK_PREFETCH_H
#define OMBRISK_PREFETCH_H

#include <cstddef>
#include <cstdint>

namespace ombrisk {

inline uintptr_t AddressOf(const void* array, uintptr_t bytes) { return reinterpret_cast<uintptr_t>(array) + bytes; }

// The line `bytes` past array, to be read (or, with ForWrite, written).
template <bool ForWrite = false>
inline void PrefetchAt(const void* array, uintptr_t bytes) {
    __builtin_prefetch(reinterpret_cast<const void*>(AddressOf(array, bytes)), ForWrite ? 1 : 0);
}

// The line `bytes` past array ready to be written, with PREFETCHW: only where
// CpuHasPrefetchW(). The address is never dereferenced, so it is passed as a
// register, not as memory.
inline void PrefetchForWriteAt(const void* array, uintptr_t bytes) {
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("prefetchw (%0)" : : "r"(AddressOf(array, bytes)));
#else
    PrefetchAt<true>(array, bytes);
#endif
}

}  // namespace ombrisk

#endif
