#include "library_calls.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <utility>

#include "ombrisk.h"
#include "period_calls.h"
#include "report.h"
#include "row_order.h"
#include "serial_date.h"
#include "streamed_run.h"
#include "worker_pool.h"

namespace ombrisk_cli {

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

void Call(const double* dates, const double* values, size_t n, const FigureChoice& choice, bool endOnly,
          double* results) {
    const auto count = static_cast<int32_t>(n);
    if (choice.scaled) {
        Ombrisk2(dates, values, results, count, choice.byYear, endOnly, choice.reference);
    } else {
        Ombrisk(dates, values, results, count, choice.byYear, endOnly);
    }
}

std::vector<double> Figures(const Series& s, const FigureChoice& choice, bool endOnly) {
    std::vector<double> results(s.size(), kNoFigure);
    Call(s.dates.data(), s.values.data(), s.size(), choice, endOnly, results.data());
    return results;
}

std::vector<double> FiguresOverDates(Series& s, const FigureChoice& choice) {
    std::vector<double> results = std::move(s.dates);
    s.dates.clear();
    Call(results.data(), s.values.data(), s.size(), choice, false, results.data());
    return results;
}

namespace {

// Where slice t of n rows in date order starts: at the first period that
// starts at or after n * t / slices (keys change only where days do).
template <class DateAt>
size_t SliceStart(size_t n, size_t t, size_t slices, bool byYear, DateAt dateAt) {
    size_t k = n * t / slices;
    if (k == 0 || k >= n) {
        return std::min(k, n);
    }
    const double before = dateAt(k - 1);
    const int32_t key = PeriodKey(before, byYear);
    int64_t day = LibraryDay(before);
    for (; k < n; ++k) {
        const double date = dateAt(k);
        if (const int64_t d = LibraryDay(date); d != day) {
            if (PeriodKey(date, byYear) != key) {
                break;
            }
            day = d;
        }
    }
    return k;
}

unsigned SliceThreads(size_t n) { return n < (size_t{1} << 16) ? 1u : WideReading().threads; }

// Every job ends before any failure is passed on: they use what the caller holds.
void WaitAll(std::vector<std::future<void>>& jobs) {
    for (auto& job : jobs) {
        job.wait();
    }
    for (auto& job : jobs) {
        job.get();
    }
}

}  // namespace

namespace {

// The periods of rows [from, to) in date order, a slice cut where the key
// changes: each period's last place with its figure. The library is called
// on each period's first and last rows only, which is all it reads of a
// period, so that a long period costs no room; after the first slice the
// period before's last row (`carried`) comes first.
template <class DateAt, class ValueAt>
std::vector<std::pair<size_t, double>> SliceEnds(size_t from, size_t to, const std::pair<double, double>* carried,
                                                 const FigureChoice& choice, DateAt dateAt, ValueAt valueAt,
                                                 YearSpans* walk) {
    struct Given {
        size_t at;
        bool end;
    };
    std::vector<Given> given;
    std::vector<std::pair<size_t, double>> ends;
    const size_t skip = carried != nullptr ? 1 : 0;
    PeriodCalls calls(
        choice, true,
        [&](size_t first, size_t count, const double*, const double*, const double* f) {
            for (size_t j = first < skip ? skip - first : 0; j < count; ++j) {
                const Given& g = given[first + j - skip];
                if (g.end) {
                    ends.emplace_back(g.at, f[j]);
                }
            }
        },
        4096);
    if (carried != nullptr) {
        calls.Add(carried->first, carried->second);
    }
    const auto give = [&](size_t at, bool end) {
        given.push_back({at, end});
        calls.Add(dateAt(at), valueAt(at));
    };
    const auto close = [&](size_t start, size_t last) {
        if (start != last) {
            give(start, false);
        }
        give(last, true);
    };
    size_t start = from;
    int64_t day = 0;
    int32_t key = 0;
    for (size_t k = from; k < to; ++k) {
        const double date = dateAt(k);
        if (walk != nullptr) {
            walk->Add(date);
        }
        // Keys change only where days do.
        if (const int64_t d = LibraryDay(date); k == from || d != day) {
            const int32_t next = PeriodKey(date, choice.byYear);
            if (k != from && next != key) {
                close(start, k - 1);
                start = k;
            }
            day = d;
            key = next;
        }
    }
    if (from < to) {
        close(start, to - 1);
    }
    calls.Finish();
    return ends;
}

}  // namespace

std::vector<double> FiguresInDateOrder(Series& s, const std::vector<uint32_t>& order, const FigureChoice& choice,
                                       bool endOnly, YearSpans* spans, size_t slices) {
    // Slices of the rows in date order on every thread, each figure written
    // where its row's date was, which its slice has read by then: date
    // order costs only the order itself. Each slice after the first starts
    // with the period before's last row, read before any figure is written.
    std::vector<double> figures = std::move(s.dates);
    s.dates.clear();
    const size_t n = order.size();
    WorkerPool pool(SliceThreads(n));
    slices = slices != 0 ? slices : pool.Width();
    const auto dateAt = [&](size_t k) { return figures[order[k]]; };
    const auto valueAt = [&](size_t k) { return s.values[order[k]]; };
    std::vector<size_t> starts(slices + 1, n);
    std::vector<std::pair<double, double>> carried(slices);
    std::vector<std::future<void>> jobs;
    for (size_t t = 1; t < slices; ++t) {
        jobs.push_back(pool.Submit([&, t] {
            starts[t] = SliceStart(n, t, slices, choice.byYear, dateAt);
            if (starts[t] > 0 && starts[t] < n) {
                carried[t] = {dateAt(starts[t] - 1), valueAt(starts[t] - 1)};
            }
        }));
    }
    WaitAll(jobs);
    starts[0] = 0;
    std::vector<YearSpans> sliceSpans(slices);
    jobs.clear();
    for (size_t t = 0; t < slices; ++t) {
        jobs.push_back(pool.Submit([&, t] {
            const size_t from = starts[t], to = starts[t + 1];
            if (from >= to) {
                return;
            }
            const auto ends = SliceEnds(from, to, from > 0 ? &carried[t] : nullptr, choice, dateAt, valueAt,
                                        spans != nullptr ? &sliceSpans[t] : nullptr);
            // Every date of the slice is read: the figures go in their place.
            size_t k = from;
            for (const auto& [last, figure] : ends) {
                for (; k <= last; ++k) {
                    figures[order[k]] = !endOnly || k == last ? figure : kNoFigure;
                }
            }
        }));
    }
    WaitAll(jobs);
    if (spans != nullptr) {
        for (YearSpans& later : sliceSpans) {
            spans->Append(later);
        }
    }
    return figures;
}

std::vector<PeriodEnd> PeriodEnds(const Series& s, const std::vector<uint32_t>& order, const FigureChoice& choice,
                                  YearSpans* spans, size_t slices) {
    const size_t n = s.size();
    const auto entryAt = [&order](size_t k) -> size_t { return order.empty() ? k : order[k]; };
    const auto dateAt = [&](size_t k) { return s.dates[entryAt(k)]; };
    const auto valueAt = [&](size_t k) { return s.values[entryAt(k)]; };
    WorkerPool pool(SliceThreads(n));
    slices = slices != 0 ? slices : pool.Width();
    std::vector<std::vector<PeriodEnd>> ends(slices);
    std::vector<YearSpans> sliceSpans(slices);
    std::vector<std::future<void>> jobs;
    for (size_t t = 0; t < slices; ++t) {
        jobs.push_back(pool.Submit([&, t] {
            const size_t from = SliceStart(n, t, slices, choice.byYear, dateAt);
            const size_t to = SliceStart(n, t + 1, slices, choice.byYear, dateAt);
            if (from >= to) {
                return;
            }
            const std::pair<double, double> carried =
                from > 0 ? std::make_pair(dateAt(from - 1), valueAt(from - 1)) : std::make_pair(0.0, 0.0);
            for (const auto& [at, figure] : SliceEnds(from, to, from > 0 ? &carried : nullptr, choice, dateAt, valueAt,
                                                      spans != nullptr ? &sliceSpans[t] : nullptr)) {
                if (!SameBits(figure, kNoFigure)) {
                    ends[t].push_back({entryAt(at), figure, at});
                }
            }
        }));
    }
    WaitAll(jobs);
    std::vector<PeriodEnd> all = std::move(ends[0]);
    for (size_t t = 0; t < slices; ++t) {
        if (t > 0) {
            all.insert(all.end(), ends[t].begin(), ends[t].end());
        }
        if (spans != nullptr) {
            spans->Append(sliceSpans[t]);
        }
    }
    return all;
}

}  // namespace ombrisk_cli
