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
    std::vector<size_t> starts(slices + 1, n);
    std::vector<std::pair<double, double>> carried(slices);
    std::vector<std::future<void>> jobs;
    for (size_t t = 1; t < slices; ++t) {
        jobs.push_back(pool.Submit([&, t] {
            starts[t] = SliceStart(n, t, slices, choice.byYear, dateAt);
            if (starts[t] > 0 && starts[t] < n) {
                const uint32_t e = order[starts[t] - 1];
                carried[t] = {figures[e], s.values[e]};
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
            const size_t skip = from > 0 ? 1 : 0;
            PeriodCalls calls(choice, endOnly,
                              [&](size_t first, size_t count, const double*, const double*, const double* f) {
                                  for (size_t j = first < skip ? skip - first : 0; j < count; ++j) {
                                      figures[order[from + (first + j - skip)]] = f[j];
                                  }
                              });
            if (skip != 0) {
                calls.Add(carried[t].first, carried[t].second);
            }
            YearSpans* const walk = spans != nullptr ? &sliceSpans[t] : nullptr;
            for (size_t k = from; k < to; ++k) {
                const uint32_t i = order[k];
                if (walk != nullptr) {
                    walk->Add(figures[i]);
                }
                calls.Add(figures[i], s.values[i]);
            }
            calls.Finish();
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
            // After the first slice, the period before's last entry comes
            // first, and its own figure is not one of these.
            const size_t carried = from > 0 ? 1 : 0;
            PeriodCalls calls(choice, true,
                              [&](size_t first, size_t count, const double*, const double*, const double* f) {
                                  for (size_t j = 0; j < count; ++j) {
                                      if (first + j >= carried && !SameBits(f[j], kNoFigure)) {
                                          const size_t at = from + (first + j - carried);
                                          ends[t].push_back({entryAt(at), f[j], at});
                                      }
                                  }
                              });
            if (carried != 0) {
                const size_t e = entryAt(from - 1);
                calls.Add(s.dates[e], s.values[e]);
            }
            YearSpans* const walk = spans != nullptr ? &sliceSpans[t] : nullptr;
            for (size_t k = from; k < to; ++k) {
                const size_t e = entryAt(k);
                if (walk != nullptr) {
                    walk->Add(s.dates[e]);
                }
                calls.Add(s.dates[e], s.values[e]);
            }
            calls.Finish();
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
