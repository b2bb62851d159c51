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

void AppendKeyRuns(const double* dates, const double* values, size_t n, uint64_t first, std::vector<KeyRun>* months,
                   std::vector<KeyRun>* years) {
    if (n == 0) {
        return;
    }
    int64_t day = LibraryDay(dates[0]);
    int32_t year = 0, month = 1;
    LibraryYearMonth(dates[0], year, month);
    const auto open = [&](std::vector<KeyRun>* runs, int32_t key, size_t i) {
        if (runs != nullptr) {
            KeyRun r;
            r.key = key;
            r.firstRow = first + i;
            r.firstDate = dates[i];
            r.firstValue = values[i];
            runs->push_back(r);
        }
    };
    const auto close = [&](std::vector<KeyRun>* runs, size_t i) {
        if (runs != nullptr) {
            KeyRun& r = runs->back();
            r.lastRow = first + i;
            r.lastDate = dates[i];
            r.lastValue = values[i];
        }
    };
    open(months, month, 0);
    open(years, year, 0);
    for (size_t i = 1; i < n; ++i) {
        const int64_t d = LibraryDay(dates[i]);
        if (d == day) {
            continue;
        }
        day = d;
        int32_t y = 0, m = 1;
        LibraryYearMonth(dates[i], y, m);
        if (m != month) {
            close(months, i - 1);
            open(months, m, i);
            month = m;
        }
        if (y != year) {
            close(years, i - 1);
            open(years, y, i);
            year = y;
        }
    }
    close(months, n - 1);
    close(years, n - 1);
}

PeriodFigures::PeriodFigures(const FigureChoice& choice, Deliver deliver, size_t chunk)
    : choice_(choice), deliver_(std::move(deliver)), chunk_(std::max<size_t>(chunk, 1)) {}

void PeriodFigures::Close() {
    closed_.push_back(period_);
    open_ = false;
    if (closed_.size() >= chunk_) {
        Call();
    }
}

void PeriodFigures::Finish() {
    if (open_) {
        Close();
    }
    Call();
}

void PeriodFigures::Call() {
    if (closed_.empty()) {
        return;
    }
    // Before the ends: the period before's end, or the first period's start,
    // which has the first period's key and so is one period with its end.
    dates_.assign(1, carry_ ? carryDate_ : closed_[0].firstDate);
    values_.assign(1, carry_ ? carryValue_ : closed_[0].firstValue);
    for (const KeyRun& p : closed_) {
        dates_.push_back(p.lastDate);
        values_.push_back(p.lastValue);
    }
    figures_.assign(dates_.size(), kNoFigure);
    ombrisk_cli::Call(dates_.data(), values_.data(), dates_.size(), choice_, true, figures_.data());
    for (size_t j = 0; j < closed_.size(); ++j) {
        deliver_(closed_[j], figures_[j + 1]);
    }
    carry_ = true;
    carryDate_ = closed_.back().lastDate;
    carryValue_ = closed_.back().lastValue;
    closed_.clear();
}

}  // namespace ombrisk_cli
