// The rows in date order, whatever order the file gives them in: by the
// instant each row names, exactly, and in file order among equal instants.
#ifndef OMBRISK_CLI_ROW_ORDER_H
#define OMBRISK_CLI_ROW_ORDER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "serial_date.h"

namespace ombrisk_cli {

// Whether the first of two rows with the same serial names the earlier
// instant, from their tie keys (kWholeSecondTie, kSerialTie or the low bits
// of a stamp's nanoseconds).
bool TieBefore(double serial, uint32_t first, uint32_t second);

// The rows' instants: their serials, and where two are equal their tie
// keys. Without `ties` every row has the tie key `tie`, and rows of equal
// serials name the same instant.
struct RowInstants {
    const double* serials = nullptr;
    const uint32_t* ties = nullptr;
    uint32_t tie = kWholeSecondTie;
    size_t size = 0;

    uint32_t TieOf(size_t i) const { return ties != nullptr ? ties[i] : tie; }
    bool Before(size_t a, size_t b) const {
        return serials[a] < serials[b] ||
               (ties != nullptr && serials[a] == serials[b] && TieBefore(serials[a], ties[a], ties[b]));
    }
};

// Entry numbers in date order (a stable sort by instant). Empty when the
// rows already ascend: that costs one pass and no memory. Newest-first rows
// are reversed, a few ascending runs merged, and anything else sorted by a
// radix sort on the serials.
std::vector<uint32_t> DateOrder(const RowInstants& rows);

}  // namespace ombrisk_cli

#endif
