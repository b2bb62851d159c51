// Reads a dated series from CSV text: the dialect (line ends, quotes, the
// delimiter, the decimal comma), the header rule and the choice of columns.
#ifndef OMBRISK_CLI_SERIES_READER_H
#define OMBRISK_CLI_SERIES_READER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serial_date.h"

namespace ombrisk_cli {

struct Series {
    std::vector<double> dates;
    std::vector<double> values;
    // The dates as the input gave them, one after the other, and their lengths.
    std::string dateText;
    std::vector<uint8_t> dateLengths;
    // (entry, line): from that entry on, entries are on consecutive lines.
    std::vector<std::pair<size_t, size_t>> lineRuns;
    // The chosen columns' names in the header, or these when there is none.
    std::string dateName = "date";
    std::string valueName = "value";

    size_t size() const { return values.size(); }
    size_t LineOf(size_t entry) const;
};

struct ReadOptions {
    // A column by its 1-based number or by its name in the header row.
    std::string dateColumn = "1";
    std::string valueColumn = "2";
    DateFormat dates;
    char delimiter = 0;  // 0: taken from the first line
    bool decimalComma = false;
};

// Checks what can be checked before the input is seen: false with `error`
// for a usage error.
bool CheckReadOptions(const ReadOptions& options, std::string& error);

// The --delimiter argument as a character: one byte, or "tab" / "\t".
bool DelimiterOf(std::string_view text, char& delimiter, std::string& error);

enum class ReadStatus {
    Ok,
    BadRows,   // reported as FILE:LINE: ...
    Usage,     // the options do not fit the input (a column name it lacks)
    Failed,    // the input cannot be read at all
};

// Reads the whole input, `sizeHint` bytes long if known (else 0), and
// reports every problem on standard error.
ReadStatus ReadSeries(std::FILE* input, uint64_t sizeHint, const std::string& inputName, const ReadOptions& options,
                      Series& series);

}  // namespace ombrisk_cli

#endif
