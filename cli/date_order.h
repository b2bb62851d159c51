// The rows in date order, whatever order the file gives them in.
#ifndef OMBRISK_CLI_DATE_ORDER_H
#define OMBRISK_CLI_DATE_ORDER_H

#include <cstdint>
#include <vector>

#include "series_reader.h"

namespace ombrisk_cli {

// Entry numbers in date order, the file's order kept among equal dates (a
// stable sort). Empty when the dates already ascend: that costs one pass
// and no memory. Newest-first files are reversed, not sorted.
std::vector<uint32_t> DateOrder(const std::vector<double>& dates);

// The series with its entries in that order: dates, values and date texts.
// Its line runs are left empty.
Series Reordered(const Series& series, const std::vector<uint32_t>& order);

// Only the dates and values in that order, with the dialect: what the
// library's call and the table read.
Series DatesAndValuesReordered(const Series& series, const std::vector<uint32_t>& order);

}  // namespace ombrisk_cli

#endif
