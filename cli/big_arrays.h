// Arrays of a row or two per input row, which reach hundreds of megabytes.
#ifndef OMBRISK_CLI_BIG_ARRAYS_H
#define OMBRISK_CLI_BIG_ARRAYS_H

#include <cstddef>
#include <vector>

namespace ombrisk_cli {

// Asks the system to back [data, data + bytes) with huge pages where it
// can: the first touch of each 2 MB is then one fault, not 512, which is
// most of the cost of filling a fresh array. Nothing where not offered.
void PreferHugePages(const void* data, size_t bytes);

// Makes the pages of [data, data + bytes) as a first write would, without
// writing: for a thread other than the one that fills them to pay for
// their first touch. Nothing where the system cannot.
void MakePages(const void* data, size_t bytes);

// Room for n entries, in huge pages where the system has them.
template <class T>
void ReserveBig(std::vector<T>& v, size_t n) {
    v.reserve(n);
    PreferHugePages(v.data(), v.capacity() * sizeof(T));
}

}  // namespace ombrisk_cli

#endif
