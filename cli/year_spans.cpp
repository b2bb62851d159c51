#include "year_spans.h"

#include <algorithm>
#include <cstdio>

#include "diagnostics.h"

namespace ombrisk_cli {

void YearSpans::Add(double serial) {
    int32_t year = 0, month = 0;
    if (!LibraryYearMonth(serial, year, month)) {
        Close();  // outside the calendar: no period to name
        return;
    }
    if (open_ && month == month_) {
        lastYear_ = year;
        lowYear_ = std::min(lowYear_, year);
        highYear_ = std::max(highYear_, year);
        return;
    }
    Close();
    open_ = true;
    month_ = month;
    lastYear_ = lowYear_ = highYear_ = year;
}

void YearSpans::Close() {
    if (open_ && lowYear_ != highYear_) {
        if (++count_ <= kShown) {
            // Named as --periods names it, by its last row.
            char text[160];
            std::snprintf(text, sizeof text,
                          "note: %04d-%02d spans %04d\u2013%04d: rows of one month number with no other month "
                          "between are one period",
                          static_cast<int>(lastYear_), static_cast<int>(month_), static_cast<int>(lowYear_),
                          static_cast<int>(highYear_));
            notes_ += Said(text);
        }
    }
    open_ = false;
}

std::string YearSpans::Notes() {
    Close();
    std::string notes = std::move(notes_);
    if (count_ > kShown) {
        notes += Said("note: and " + std::to_string(count_ - kShown) + " more periods that span years");
    }
    notes_.clear();
    count_ = 0;
    return notes;
}

std::string YearSpanNotes(const Series& series, const std::vector<uint32_t>& order) {
    YearSpans spans;
    for (size_t k = 0; k < series.size(); ++k) {
        spans.Add(series.dates[order.empty() ? k : order[k]]);
    }
    return spans.Notes();
}

}  // namespace ombrisk_cli
