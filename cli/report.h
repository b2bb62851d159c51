// The three output forms: a row per entry, a row per period, and a table
// of months by years.
#ifndef OMBRISK_CLI_REPORT_H
#define OMBRISK_CLI_REPORT_H

#include <memory>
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

// How the output is written: the change with `digits` decimals, or (when
// negative) the shortest text that reads back as the same double; the CSV
// forms in the input's dialect, so that a spreadsheet reads them back as it
// wrote the input.
struct OutputStyle {
    int digits = -1;
    char delimiter = ',';
    char decimalMark = '.';      // in every number, the table's too
    bool byteOrderMark = false;  // a UTF-8 one before the CSV forms
};

// The delimiter of output in the input's dialect: the input's own, unless
// number text can hold it (a digit, a sign, the decimal mark, a letter of an
// exponent, inf, nan or NA), where a figure would read back as two fields;
// then a comma, or a semicolon beside a decimal comma.
char OutputDelimiter(char input, char decimalMark);

// The style of output for a series read as `read` (its delimiter, decimal
// mark and byte order mark), or plain CSV; one rule for every way of reading.
OutputStyle StyleOf(const Series& read, int digits, bool plainCsv);

// <date>,<value>,change: a row per entry with the date as the input gave it;
// an entry without a figure has an empty change, the no-value figure is NA.
// Without `heading`, only the rows: for a series written a block at a time.
bool WriteRows(const Series& series, const std::vector<double>& figures, OutputStyle style, OutputTarget& target,
               bool heading = true);

// Rows of several series, one after the other, as WriteRows writes them:
// each formatted a slice at a time by several threads while more come.
class RowWriter {
public:
    static constexpr size_t kSlice = 1 << 15;
    RowWriter(OutputStyle style, OutputTarget& target);
    ~RowWriter();
    // The heading of rows read as `series`, written before the rows that
    // come after; false once a write fails.
    bool AddHeading(const Series& series);
    // The rows of `series` with their `figures`, kept until written; false
    // once a write fails.
    bool Add(std::shared_ptr<const Series> series, std::shared_ptr<const std::vector<double>> figures);
    bool Finish();  // the rows still to write

private:
    struct State;
    bool Drain(size_t keep);
    OutputStyle style_;
    std::unique_ptr<State> state_;
};

// period,<date>,<value>,change: a row per period, at its last entry;
// `figures` were made with only the periods' last entries written.
void WritePeriods(const Series& series, const std::vector<double>& figures, bool byYear, OutputStyle style,
                  Output& out);
// The same a row at a time: the heading, then each period's row.
void WritePeriodsHeading(const Series& series, OutputStyle style, Output& out);
void WritePeriodRow(double serial, std::string_view date, double value, double figure, bool byYear, OutputStyle style,
                    Output& out);

// The table needs dates from 15 October 1582 to 9999, and ascending ones
// when `ascending` (rows taken in the given order): false, with `error`
// naming the line that breaks that.
bool CheckTableDates(const Series& series, bool ascending, const std::string& inputName, std::string& error);

// A row per year of the monthly figures and the yearly one, in percent. A
// figure that is not the change from the calendar month (or year) just
// before is marked with a footnote. Each column is as wide as its widest
// figure, so that no two cells touch. `colour` marks rises and falls with
// ANSI colours.
void WriteTable(const Series& series, const std::vector<double>& monthly, const std::vector<double>& yearly,
                OutputStyle style, bool colour, Output& out);

}  // namespace ombrisk_cli

#endif
