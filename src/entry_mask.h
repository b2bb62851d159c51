// A mask with a bit per entry of a run of keys: where periods start.
#ifndef OMBRISK_ENTRY_MASK_H
#define OMBRISK_ENTRY_MASK_H

#include <cstdint>
#include <type_traits>

// The library's sources use GCC's builtins, attributes and inline assembly,
// which clang (and mingw-w64's GCC) have too.
#if !defined(__GNUC__)
#error "Ombrisk builds with GCC or clang"
#endif

namespace ombrisk {

// Bit j for the entry `from + j`: a register's width of entries.
using EntryMask = std::conditional_t<sizeof(void*) == 8, uint64_t, uint32_t>;
inline constexpr int32_t kEntryMaskBits = 8 * sizeof(EntryMask);

inline int32_t LowestSetBit(uint32_t m) { return __builtin_ctz(m); }
inline int32_t LowestSetBit(uint64_t m) { return __builtin_ctzll(m); }
inline int32_t HighestSetBit(uint32_t m) { return 31 - __builtin_clz(m); }
inline int32_t HighestSetBit(uint64_t m) { return 63 - __builtin_clzll(m); }
// In registers: without a CPU guarantee of popcnt, GCC's builtin is a call
// into its runtime.
inline int32_t SetBits(uint32_t m) {
    m -= (m >> 1) & 0x55555555u;
    m = (m & 0x33333333u) + ((m >> 2) & 0x33333333u);
    m = (m + (m >> 4)) & 0x0F0F0F0Fu;
    return static_cast<int32_t>((m * 0x01010101u) >> 24);
}
inline int32_t SetBits(uint64_t m) {
    return SetBits(static_cast<uint32_t>(m)) + SetBits(static_cast<uint32_t>(m >> 32));
}

}  // namespace ombrisk

#endif
