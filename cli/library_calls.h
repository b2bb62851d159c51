// The library's calls as the program makes them: over a series in the order
// it is in, or in date order with each figure put back on its own row.
#ifndef OMBRISK_CLI_LIBRARY_CALLS_H
#define OMBRISK_CLI_LIBRARY_CALLS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "series_reader.h"
#include "year_spans.h"

namespace ombrisk_cli {

// Which of the library's figures, and over which periods.
struct FigureChoice {
    bool byYear = false;
    bool scaled = false;  // Ombrisk2 with `reference`, else Ombrisk
    double reference = 0.0;
};

// One call over n entries; `results` may be `dates`, which the library reads
// entry by entry before it writes there.
void Call(const double* dates, const double* values, size_t n, const FigureChoice& choice, bool endOnly,
          double* results);

// Figures for every entry; entries left without one keep kNoFigure.
std::vector<double> Figures(const Series& s, const FigureChoice& choice, bool endOnly);

// A figure for every entry, written over the dates, which are not needed
// after: that saves an array.
std::vector<double> FiguresOverDates(Series& s, const FigureChoice& choice);

// The figures of the series in date order, each on its own row in file
// order, worked out on every thread as PeriodEnds does. The series' dates
// are used up; `spans`, if given, is fed them in that order (periods by
// month only). `slices` 0: one per thread.
std::vector<double> FiguresInDateOrder(Series& s, const std::vector<uint32_t>& order, const FigureChoice& choice,
                                       bool endOnly, YearSpans* spans = nullptr, size_t slices = 0);

struct PeriodEnd {
    size_t entry;
    double figure;
    size_t at;  // its place in date order
};

// Each period's last entry in date order (`order`, or the series' own when
// empty) with its figure, worked out on every thread: slices of the rows
// cut where the period key changes, each called as period_calls.h does.
// `spans`, if given, is fed the serials in that order; it needs periods by
// month.
std::vector<PeriodEnd> PeriodEnds(const Series& s, const std::vector<uint32_t>& order, const FigureChoice& choice,
                                  YearSpans* spans, size_t slices = 0);

}  // namespace ombrisk_cli

#endif
