#include "month_summary.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "row_order.h"
#include "serial_date.h"

namespace ombrisk_cli {

namespace {

bool Before(const MonthSummary::Row& a, const MonthSummary::Row& b) {
    return a.serial < b.serial || (a.serial == b.serial && TieBefore(a.serial, a.tie, b.tie));
}

// Months near the block's first by a table, others by a map.
constexpr int64_t kNear = 4096;

struct DayMonth {
    int64_t day = std::numeric_limits<int64_t>::min();
    int64_t number = 0;
};
constexpr size_t kKnown = size_t{1} << 13;

}  // namespace

MonthSummary::Block MonthSummary::Digest(const Series& rows, uint64_t first, bool texts) {
    Block b;
    const size_t n = rows.size();
    if (n == 0) {
        return b;
    }
    const RowInstants r = rows.Instants();
    std::vector<int32_t> near(2 * kNear, -1);
    std::vector<DayMonth> known(kKnown);
    std::unordered_map<int64_t, size_t> far;
    int64_t base = 0, day = 0, number = 0;
    size_t at = 0, offset = 0;
    // Where each month's last row's text starts in the block's texts.
    std::vector<size_t> lastOffsets;
    texts = texts && rows.dateLengths.size() == n;
    for (size_t i = 0; i < n; ++i) {
        const size_t from = offset;
        if (texts) {
            offset += rows.dateLengths[i];
        }
        const double serial = r.serials[i];
        if (!(serial >= kFirstSerial && serial < kSerialEnd)) {
            b.inCalendar = false;  // no day to file it under
            return b;
        }
        // Rows of one day are in one month: the breakdown once a day.
        const int64_t d = LibraryDay(serial);
        if (i == 0 || d != day) {
            // Rows out of order come back to the same days: their months
            // are remembered by day.
            DayMonth& dm = known[static_cast<uint64_t>(d) & (kKnown - 1)];
            if (dm.day != d) {
                int32_t year = 0, month = 1;
                LibraryYearMonth(serial, year, month);
                dm = {d, int64_t{year} * 12 + (month - 1)};
            }
            number = dm.number;
            if (i == 0) {
                base = number - kNear;
            }
            day = d;
            const int64_t k = number - base;
            if (k >= 0 && k < 2 * kNear) {
                int32_t& s = near[static_cast<size_t>(k)];
                if (s < 0) {
                    s = static_cast<int32_t>(b.months.size());
                }
                at = static_cast<size_t>(s);
            } else {
                at = far.try_emplace(number, b.months.size()).first->second;
            }
            if (at == b.months.size()) {
                Month m;
                m.number = number;
                m.first = m.last = {serial, rows.values[i], r.TieOf(i), first + i};
                b.months.push_back(m);
                lastOffsets.push_back(from);
                continue;
            }
        }
        Month& m = b.months[at];
        const Row row{serial, rows.values[i], r.TieOf(i), first + i};
        if (Before(row, m.first)) {
            m.first = row;
        }
        if (!Before(row, m.last)) {
            m.last = row;
            lastOffsets[at] = from;
        }
    }
    if (texts) {
        for (size_t k = 0; k < b.months.size(); ++k) {
            const size_t entry = static_cast<size_t>(b.months[k].last.row - first);
            b.months[k].lastText.assign(rows.dateText, lastOffsets[k], rows.dateLengths[entry]);
        }
    }
    return b;
}

void MonthSummary::Add(Block& block) {
    inCalendar_ = inCalendar_ && block.inCalendar;
    for (Month& m : block.months) {
        const auto [it, added] = index_.try_emplace(m.number, months_.size());
        if (added) {
            months_.push_back(std::move(m));
            continue;
        }
        Month& kept = months_[it->second];
        // Blocks come in file order: an equal instant keeps the earlier
        // row as the first and takes the later as the last.
        if (Before(m.first, kept.first)) {
            kept.first = m.first;
        }
        if (!Before(m.last, kept.last)) {
            kept.last = m.last;
            kept.lastText = std::move(m.lastText);
        }
    }
}

bool MonthSummary::InDateOrder(Series& series) {
    std::sort(months_.begin(), months_.end(), [](const Month& a, const Month& b) { return Before(a.first, b.first); });
    for (size_t k = 1; k < months_.size(); ++k) {
        if (!Before(months_[k - 1].last, months_[k].first)) {
            return false;
        }
    }
    series.dates.clear();
    series.values.clear();
    for (Month& m : months_) {
        series.dates.push_back(m.first.serial);
        series.values.push_back(m.first.value);
        if (m.last.row != m.first.row) {
            series.dates.push_back(m.last.serial);
            series.values.push_back(m.last.value);
        }
        KeptDate& kept = series.monthEnds.Slot(m.number);
        kept.entry = series.dates.size() - 1;
        kept.text = std::move(m.lastText);
    }
    return true;
}

}  // namespace ombrisk_cli
