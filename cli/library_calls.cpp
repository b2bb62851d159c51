#include "library_calls.h"

#include <cstring>
#include <utility>

#include "ombrisk.h"
#include "period_calls.h"
#include "report.h"
#include "row_order.h"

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

std::vector<double> FiguresInDateOrder(Series& s, const std::vector<uint32_t>& order, const FigureChoice& choice,
                                       bool endOnly, YearSpans* spans) {
    // A chunk of rows at a time in date order, each figure written where
    // its row's date was, which is read by then: date order costs only the
    // order itself.
    std::vector<double> figures = std::move(s.dates);
    s.dates.clear();
    PeriodCalls calls(choice, endOnly, [&](size_t first, size_t count, const double*, const double*, const double* f) {
        for (size_t j = 0; j < count; ++j) {
            figures[order[first + j]] = f[j];
        }
    });
    for (const uint32_t i : order) {
        if (spans != nullptr) {
            spans->Add(figures[i]);
        }
        calls.Add(figures[i], s.values[i]);
    }
    calls.Finish();
    return figures;
}

void VisitPeriodEnds(const Series& s, const std::vector<uint32_t>& order, const FigureChoice& choice,
                     const std::function<void(size_t, double, double, double)>& visit) {
    PeriodCalls calls(choice, true, [&](size_t first, size_t count, const double* d, const double* v, const double* f) {
        for (size_t j = 0; j < count; ++j) {
            if (!SameBits(f[j], kNoFigure)) {
                visit(order.empty() ? first + j : order[first + j], d[j], v[j], f[j]);
            }
        }
    });
    if (order.empty()) {
        for (size_t i = 0; i < s.size(); ++i) {
            calls.Add(s.dates[i], s.values[i]);
        }
    } else {
        for (const uint32_t i : order) {
            calls.Add(s.dates[i], s.values[i]);
        }
    }
    calls.Finish();
}

}  // namespace ombrisk_cli
