#include "period_calls.h"

#include <algorithm>
#include <utility>

#include "report.h"
#include "serial_date.h"

namespace ombrisk_cli {

int32_t PeriodKey(double serial, bool byYear) {
    int32_t year = 0, month = 1;
    LibraryYearMonth(serial, year, month);
    return byYear ? year : month;
}

PeriodCalls::PeriodCalls(const FigureChoice& choice, bool endOnly, Deliver deliver, size_t chunk)
    : choice_(choice), endOnly_(endOnly), deliver_(std::move(deliver)) {
    chunk = std::max<size_t>(chunk, 2);
    dates_.resize(chunk);
    values_.resize(chunk);
}

void PeriodCalls::Call(bool last) {
    const size_t start = carry_ ? 1 : 0;
    size_t cut = size_;
    if (!last) {
        // The last period may go on in the rows still to come: cut before
        // it, where the key changes (a day at a time, as keys go by days).
        const bool byYear = choice_.byYear;
        int64_t day = LibraryDay(dates_[size_ - 1]);
        const int32_t key = PeriodKey(dates_[size_ - 1], byYear);
        cut = 0;
        for (size_t i = size_ - 1; i > start; --i) {
            const int64_t before = LibraryDay(dates_[i - 1]);
            if (before != day) {
                if (PeriodKey(dates_[i - 1], byYear) != key) {
                    cut = i;
                    break;
                }
                day = before;
            }
        }
        if (cut == 0) {
            // One period fills the chunk: make room for more of it.
            dates_.resize(dates_.size() * 2);
            values_.resize(values_.size() * 2);
            return;
        }
    }
    if (cut > start) {
        figures_.assign(cut, kNoFigure);
        ombrisk_cli::Call(dates_.data(), values_.data(), cut, choice_, endOnly_, figures_.data());
        deliver_(delivered_, cut - start, dates_.data() + start, values_.data() + start, figures_.data() + start);
        delivered_ += cut - start;
    }
    if (last) {
        size_ = 0;
        return;
    }
    // The period before's last entry, then the rows not yet called.
    dates_[0] = dates_[cut - 1];
    values_[0] = values_[cut - 1];
    std::copy(dates_.begin() + static_cast<ptrdiff_t>(cut), dates_.begin() + static_cast<ptrdiff_t>(size_),
              dates_.begin() + 1);
    std::copy(values_.begin() + static_cast<ptrdiff_t>(cut), values_.begin() + static_cast<ptrdiff_t>(size_),
              values_.begin() + 1);
    size_ = 1 + (size_ - cut);
    carry_ = true;
}

}  // namespace ombrisk_cli
