// The library keys a month by its number alone, so rows of one month number
// with no other month between (2020-03, then 2021-03) are one period, whose
// figure looks monthly but spans years. The program keeps the figure and
// says so on standard error.
#ifndef OMBRISK_CLI_YEAR_SPANS_H
#define OMBRISK_CLI_YEAR_SPANS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "serial_date.h"
#include "series_reader.h"

namespace ombrisk_cli {

// Fed the serials in the order the library is given them, a month walk's
// periods that span more than one year.
class YearSpans {
public:
    static constexpr size_t kShown = 10;
    void Add(double serial);
    // "ombrisk: note: ..." lines for the first kShown such periods, then a
    // count of the rest; empty when there are none.
    std::string Notes();
    // Takes the periods of rows that come after these, from a point where
    // the month number changes.
    void Append(YearSpans& later);

private:
    void Close();

    bool open_ = false;
    int32_t month_ = 0, lastYear_ = 0, lowYear_ = 0, highYear_ = 0;
    size_t count_ = 0;
    std::vector<std::string> notes_;  // the first kShown
    bool dayKnown_ = false;
    int64_t day_ = 0;
    int32_t dayYear_ = 0, dayMonth_ = 0;
};

}  // namespace ombrisk_cli

#endif
