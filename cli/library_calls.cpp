#include "library_calls.h"

#include <utility>

#include "ombrisk.h"
#include "report.h"
#include "row_order.h"

namespace ombrisk_cli {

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
                                       bool endOnly) {
    // The rows are moved into date order in place and back after, so that
    // date order costs only the order itself.
    Gather(order, s.dates.data(), s.values.data());
    std::vector<double> figures;
    if (endOnly) {
        figures = Figures(s, choice, true);
        s.dates = std::vector<double>();
    } else {
        figures = FiguresOverDates(s, choice);
    }
    Scatter(order, figures.data(), s.values.data());
    return figures;
}

}  // namespace ombrisk_cli
