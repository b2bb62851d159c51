#include "date_order.h"

#include <algorithm>
#include <numeric>

namespace ombrisk_cli {

std::vector<uint32_t> DateOrder(const std::vector<double>& dates) {
    const size_t n = dates.size();
    bool ascending = true, descending = true;
    for (size_t i = 1; i < n && (ascending || descending); ++i) {
        ascending = ascending && !(dates[i] < dates[i - 1]);
        descending = descending && !(dates[i] > dates[i - 1]);
    }
    if (ascending) {
        return {};
    }
    std::vector<uint32_t> order(n);
    if (descending) {
        // Runs of equal dates from the last to the first, each in file order.
        size_t k = 0;
        for (size_t end = n; end > 0;) {
            size_t start = end - 1;
            while (start > 0 && dates[start - 1] == dates[end - 1]) {
                --start;
            }
            for (size_t i = start; i < end; ++i) {
                order[k++] = static_cast<uint32_t>(i);
            }
            end = start;
        }
        return order;
    }
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return dates[a] < dates[b]; });
    return order;
}

Series DatesAndValuesReordered(const Series& series, const std::vector<uint32_t>& order) {
    Series out;
    out.dateName = series.dateName;
    out.valueName = series.valueName;
    out.delimiter = series.delimiter;
    out.decimalComma = series.decimalComma;
    out.byteOrderMark = series.byteOrderMark;
    const size_t n = order.size();
    out.dates.resize(n);
    out.values.resize(n);
    for (size_t k = 0; k < n; ++k) {
        out.dates[k] = series.dates[order[k]];
        out.values[k] = series.values[order[k]];
    }
    return out;
}

Series Reordered(const Series& series, const std::vector<uint32_t>& order) {
    Series out = DatesAndValuesReordered(series, order);
    const size_t n = order.size();
    std::vector<size_t> offsets(n + 1, 0);
    for (size_t i = 0; i < n; ++i) {
        offsets[i + 1] = offsets[i] + series.dateLengths[i];
    }
    out.dateLengths.resize(n);
    out.dateText.reserve(series.dateText.size());
    for (size_t k = 0; k < n; ++k) {
        const uint32_t i = order[k];
        out.dateLengths[k] = series.dateLengths[i];
        out.dateText.append(series.dateText, offsets[i], series.dateLengths[i]);
    }
    return out;
}

}  // namespace ombrisk_cli
