// An input whose rows ascend, read and written in bounded memory: the
// library called a chunk at a time as the rows come (period_calls.h), only
// a figure and a row count kept a period, and for a row per input row a
// second read that writes each row with its figure. A pipe's bytes are kept
// in a temporary file for that second read.
#ifndef OMBRISK_CLI_STREAMED_RUN_H
#define OMBRISK_CLI_STREAMED_RUN_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "library_calls.h"
#include "output_target.h"
#include "report.h"
#include "series_reader.h"

namespace ombrisk_cli {

// Reading that parses on every core (up to 16): for a read that keeps
// little a block more than the rows themselves, where more blocks under way
// cost little memory.
ReadTuning WideReading();

enum class OutputForm { Rows, EndOnly, Periods, Table };

struct StreamedJob {
    std::FILE* input = nullptr;
    uint64_t sizeHint = 0;
    std::string inputName;
    ReadOptions read;
    FigureChoice choice;
    OutputForm form = OutputForm::Rows;
    bool plainCsv = false;
    int digits = -1;
    bool colour = false;  // the table's, if the output is a terminal
};

enum class Streamed {
    Done,          // written, or failed with its messages printed: `exitCode`
    NotAscending,  // nothing written; `fallback` reads the whole input from its start
    // --periods or --table of rows out of order: nothing written, and
    // Months() holds each calendar month's first and last rows in date
    // order, all that those forms read of a series (month_summary.h).
    Months
};

class StreamedRun {
public:
    explicit StreamedRun(const StreamedJob& job) : job_(job) {}
    ~StreamedRun();

    Streamed Run(OutputTarget& target, int& exitCode);

    // After NotAscending: the whole input again from its first byte.
    ByteSource& Fallback();
    // A pipe's bytes then, all kept in a temporary file; 0 for a file.
    uint64_t FallbackSize() const { return seekable_ ? 0 : spilled_; }
    // After Months: the series to write from, with the input's header and dialect.
    Series& Months() { return months_; }

private:
    // The input again from its first byte; false, and said, where it cannot be.
    bool Rewind();
    bool Restart();
    Streamed ReadMonths(int& exitCode);

    const StreamedJob& job_;
    std::FILE* spill_ = nullptr;  // a pipe's bytes, for a second read
    uint64_t spilled_ = 0;
    bool seekable_ = false;
    std::fpos_t start_{};
    std::unique_ptr<ByteSource> again_;
    Series months_;
};

}  // namespace ombrisk_cli

#endif
