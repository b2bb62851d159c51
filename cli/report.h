// The three output forms: a row per entry, a row per period, and a table
// of months by years.
#ifndef OMBRISK_CLI_REPORT_H
#define OMBRISK_CLI_REPORT_H

#include <string>
#include <string_view>
#include <vector>

#include "output_target.h"
#include "series_reader.h"

namespace ombrisk_cli {

// What results holds for an entry that received no figure.
extern const double kNoFigure;

// Collects output in large blocks and writes each block once.
class Output {
public:
    explicit Output(OutputTarget& target) : target_(target) { buffer_.reserve(kBlock + 512); }
    void Text(std::string_view s);
    bool Flush();  // false on a write error

private:
    static constexpr size_t kBlock = 1 << 20;
    OutputTarget& target_;
    std::string buffer_;
};

// How the change column is printed: `digits` decimals, or (when negative)
// the shortest text that reads back as the same double.
struct ChangeFormat {
    int digits = -1;
};

// <date>,<value>,change: a row per entry with the date as the input gave it;
// an entry without a figure has an empty change, the no-value figure is NA.
bool WriteRows(const Series& series, const std::vector<double>& figures, ChangeFormat format, OutputTarget& target);

// period,<date>,<value>,change: a row per period, at its last entry;
// `figures` were made with only the periods' last entries written.
void WritePeriods(const Series& series, const std::vector<double>& figures, bool byYear, ChangeFormat format,
                  Output& out);

// The table needs ascending dates from 15 October 1582 to 9999: false, with
// `error` naming the line that breaks that.
bool CheckTableDates(const Series& series, const std::string& inputName, std::string& error);

// A row per year of the monthly figures and the yearly one, in percent. A
// figure that is not the change from the calendar month (or year) just
// before is marked with a footnote. `colour` marks rises and falls with ANSI
// colours.
void WriteTable(const Series& series, const std::vector<double>& monthly, const std::vector<double>& yearly,
                ChangeFormat format, bool colour, Output& out);

}  // namespace ombrisk_cli

#endif
