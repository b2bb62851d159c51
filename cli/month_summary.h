// Rows in any order summed up by calendar month (the library's year and
// month of each row): the month's first and last rows by instant, ties in
// file order, and the last row's date text. Periods in date order are runs
// of whole calendar months, and a period's figure reads only its first and
// last rows, so these months in date order give every period's figure with
// the bits of one call over all the rows, at no room a row.
#ifndef OMBRISK_CLI_MONTH_SUMMARY_H
#define OMBRISK_CLI_MONTH_SUMMARY_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "series_reader.h"

namespace ombrisk_cli {

class MonthSummary {
public:
    struct Row {
        double serial = 0.0, value = 0.0;
        uint32_t tie = 0;
        uint64_t row = 0;  // in the whole input
    };
    struct Month {
        int64_t number = 0;  // year * 12 + month - 1
        Row first, last;
        std::string lastText;  // with `texts`
    };
    // A block's months, worked out on any thread from the block alone.
    struct Block {
        std::vector<Month> months;
        bool inCalendar = true;  // every serial has a year and month
    };

    // Rows whose entry numbers start at `first`; `texts` takes each
    // month's last date text from the rows' texts (DateTexts::All).
    static Block Digest(const Series& rows, uint64_t first, bool texts);

    // The blocks in file order.
    void Add(Block& block);

    // The months' first and last rows, in date order, as a series of their
    // own (with the last rows' date texts in its MonthEnds): false when the
    // months' rows would interleave in date order, which a breakdown that
    // follows the instants never gives.
    bool InDateOrder(Series& series);

    bool InCalendar() const { return inCalendar_; }

private:
    std::unordered_map<int64_t, size_t> index_;
    std::vector<Month> months_;
    bool inCalendar_ = true;
};

}  // namespace ombrisk_cli

#endif
