#include "year_spans.h"

#include <algorithm>
#include <cstdio>

#include "diagnostics.h"

namespace ombrisk_cli {

void YearSpans::Add(double serial) {
    if (!(serial >= kFirstSerial && serial < kSerialEnd)) {
        Close();  // outside the calendar: no period to name
        return;
    }
    // Rows in date order come a day at a time: the breakdown once a day.
    const int64_t day = LibraryDay(serial);
    if (!dayKnown_ || day != day_) {
        LibraryYearMonth(serial, dayYear_, dayMonth_);
        day_ = day;
        dayKnown_ = true;
    }
    const int32_t year = dayYear_, month = dayMonth_;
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
            notes_.push_back(Said(text));
        }
    }
    open_ = false;
}

void YearSpans::Append(YearSpans& later) {
    Close();
    later.Close();
    for (std::string& note : later.notes_) {
        if (notes_.size() < kShown) {
            notes_.push_back(std::move(note));
        }
    }
    count_ += later.count_;
    later.notes_.clear();
    later.count_ = 0;
}

std::string YearSpans::Notes() {
    Close();
    std::string notes;
    for (const std::string& note : notes_) {
        notes += note;
    }
    if (count_ > kShown) {
        notes += Said("note: and " + std::to_string(count_ - kShown) + " more periods that span years");
    }
    notes_.clear();
    count_ = 0;
    return notes;
}

}  // namespace ombrisk_cli
