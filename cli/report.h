// Writes the figures: as CSV, one row per entry, or as a year-by-month table.
#ifndef OMBRISK_CLI_REPORT_H
#define OMBRISK_CLI_REPORT_H

#include <cstdio>
#include <string>
#include <vector>

#include "series_reader.h"

namespace ombrisk_cli {

// What results holds for an entry that received no figure.
extern const double kNoFigure;

// Formats output in large blocks and writes each block once.
class Output {
public:
    explicit Output(std::FILE* file) : file_(file) { buffer_.reserve(kBlock + 256); }
    ~Output() { Flush(); }
    void Text(std::string_view s);
    void Number(double x);  // shortest text that reads back as the same double
    bool Flush();           // false on a write error

private:
    static constexpr size_t kBlock = 1 << 20;
    std::FILE* file_;
    std::string buffer_;
    bool failed_ = false;
};

// date,value,change rows; an entry without a figure has an empty change,
// the no-value figure is NA.
void WriteCsv(const Series& series, const std::vector<double>& figures, Output& out);

// The table needs ascending dates from 15 October 1582 to 9999: false, with
// `error` naming the first line that breaks that, if the series has others.
bool CheckTableDates(const Series& series, const std::string& inputName, std::string& error);

// One row per calendar year: the twelve monthly figures and the yearly one,
// two decimals, NA for no value, blank where there is no figure. `colour`
// marks rises and falls with ANSI colours.
void WriteTable(const Series& series, const std::vector<double>& monthly, const std::vector<double>& yearly,
                bool colour, Output& out);

}  // namespace ombrisk_cli

#endif
