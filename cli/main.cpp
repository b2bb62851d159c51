// ombrisk: monthly or yearly change figures of a dated series in a CSV file.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "decimal.h"
#include "diagnostics.h"
#include "library_calls.h"
#include "output_target.h"
#include "report.h"
#include "row_order.h"
#include "series_reader.h"
#include "streamed_run.h"
#include "year_spans.h"

namespace {

using namespace ombrisk_cli;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Written by hand to fit 80 columns, each option's words on its own line.
const char* const kHelp = R"(Usage: ombrisk [OPTIONS] [FILE]
Monthly or yearly change of a dated series, in percent, from a CSV file
(FILE; - or none: standard input).

Options:
  -h, --help           this text
  --version            the version
  --date-column COL    the date column: a 1-based number or a header name
                       (default 1); name:2020 for a name made of digits
  --value-column COL   the value column, the same way (default 2)
  --date-format FORM   auto (default), serial, or a pattern such as %d.%m.%Y
  --delimiter C        the field delimiter, one byte ("tab" for a tab);
                       default: C of a first line sep=C (as spreadsheets
                       write), else the one of , ; and tab in the first line
  --decimal-comma      values have a decimal comma (1,5); needs ; or tab
  --by month|year      periods: calendar months (default) or calendar years
  --order date|given   date (default): the series in date order, whatever the
                       order of its rows; given: runs of rows as they come
  --end-only           a figure only on each period's last row
  --periods            one row per period: period,date,value,change
  --reference X        the change in value units as a percentage of X (a
                       finite nonzero decimal), not the relative change
  --table              months by years, in percent (not with --by,
                       --end-only or --periods)
  --digits N           decimals of the change, 0 to 17 (default: as many as
                       the double needs; the table: 2)
  --plain-csv          plain CSV: , between fields, . in numbers and no byte
                       order mark, whatever the input has
  -o, --output FILE    write to FILE (- : standard output), see below

Input: a date and a value on each row. UTF-8 (a byte order mark is skipped)
or UTF-16 with a byte order mark, as spreadsheets save "Unicode text". Line
ends LF, CRLF or CR; blank lines are skipped. A field may be in double
quotes, with "" for a quote; a quoted field cannot hold a line end. The
first line is a header when neither of its chosen fields reads as a date or
a value; with a column given by name it is always the header. Names match
in any case (Unicode's capital of each letter: Ä = ä, Ґ = ґ, Σ = ς = σ).
Values: "1.5", "-2e3", "nan", "inf"; with --decimal-comma "1,5". No
thousands separators.

Dates (auto): YYYY-MM-DD, optionally with T or a space and HH:MM, HH:MM:SS
or HH:MM:SS.f (1 to 9 fraction digits); YYYYMMDD; or a serial day number
(day 0 = 30 December 1899, the fraction is the time of day) up to 2958465
(31 December 9999). serial: any serial in -2415019 to 2145023242. A pattern
reads %Y as 4 digits and %m %d %H %M %S as 1 or 2 (2 when no separator
follows or comes before; %S may have a fraction). A calendar date's day
decides its period, even a second before midnight. Calendar dates before 15
October 1582 are refused: give those as serials (read in the Julian
calendar).

Output: CSV in the input's delimiter and decimal mark (with a UTF-8 byte
order mark if the input had one), the input's column names, then "change":
a row per input row, in the file's order (the date as given, the value, the
figure of its period); with --end-only only each period's last row has a
figure; with --periods a row per period (YYYY-MM or YYYY). The figure is in
percent, from the last value of the period before; the first period is
measured from its own first value. NA: no figure (measured from 0 or NaN).
--table marks with * a figure not measured from the calendar month (or
year) just before; coloured on a terminal unless NO_COLOR is set. Rows of
one month number with no other month between (2020-03, then 2021-03) are
one period: a note on standard error names it and the years it spans.

-o FILE is written only once the whole input is read and checked: a file is
replaced by a new one made beside it (keeping its permissions), a device or
FIFO written in place; a read-only file, a directory and the input itself
are refused. On any error an existing FILE is left as it was.

Exit status: 0 done (an input without rows gives the header and a warning);
1 a row cannot be read (FILE:LINE, the first 10 are shown), or the input or
the output fails; 2 a usage error.

Examples:
  ombrisk examples/prices.csv
  ombrisk --table --digits 1 examples/prices.csv
  ombrisk --decimal-comma --date-format %d.%m.%Y examples/prices-de.csv
)";

struct Options {
    std::string input = "-";
    ReadOptions read;
    std::string dateFormat = "auto";
    std::string delimiter;
    std::string by = "month";
    std::string order = "date";
    bool endOnly = false;
    bool periods = false;
    std::string referenceText;
    double reference = 0.0;
    bool scaled = false;
    bool table = false;
    int digits = -1;
    bool plainCsv = false;
    std::string output;
};

int Usage(const std::string& message) {
    Say(message + " (see ombrisk --help)");
    return kUsage;
}

std::FILE* OpenInput(const std::string& path, std::string& why) {
#ifdef _WIN32
    std::FILE* f = _wfopen(Widened(path).c_str(), L"rb");
    if (f == nullptr) {
        why = _doserrno != 0 ? WindowsError(static_cast<unsigned long>(_doserrno)) : std::strerror(errno);
    }
#else
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        why = std::strerror(errno);
    }
#endif
    return f;
}

bool HasFigure(double f) { return std::memcmp(&f, &kNoFigure, sizeof f) != 0; }

// Only the rows the table reads are kept, in date order, as the streamed
// read keeps them: each month period's first and last and each year's last.
void KeepTableRows(Series& series, const std::vector<uint32_t>& order, const std::vector<PeriodEnd>& monthEnds,
                   const std::vector<PeriodEnd>& yearEnds, std::vector<double>& monthly, std::vector<double>& yearly) {
    struct Kept {
        size_t at;
        double monthly, yearly;
    };
    std::vector<Kept> kept;
    if (series.size() > 0) {
        kept.push_back({0, kNoFigure, kNoFigure});
    }
    for (const PeriodEnd& end : monthEnds) {
        kept.push_back({end.at, end.figure, kNoFigure});
        if (end.at + 1 < series.size()) {
            kept.push_back({end.at + 1, kNoFigure, kNoFigure});
        }
    }
    for (const PeriodEnd& end : yearEnds) {
        kept.push_back({end.at, kNoFigure, end.figure});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.at < b.at; });
    std::vector<double> dates, values;
    for (size_t k = 0; k < kept.size(); ++k) {
        if (k > 0 && kept[k].at == kept[k - 1].at) {
            if (HasFigure(kept[k].monthly)) {
                monthly.back() = kept[k].monthly;
            }
            if (HasFigure(kept[k].yearly)) {
                yearly.back() = kept[k].yearly;
            }
            continue;
        }
        const size_t entry = order.empty() ? kept[k].at : order[kept[k].at];
        dates.push_back(series.dates[entry]);
        values.push_back(series.values[entry]);
        monthly.push_back(kept[k].monthly);
        yearly.push_back(kept[k].yearly);
    }
    series.dates = std::move(dates);
    series.values = std::move(values);
}

int Run(const Options& o) {
    const bool fromStdin = o.input == "-";
    const std::string inputName = fromStdin ? "<stdin>" : Shown(o.input);
    std::string why;
    std::FILE* in = fromStdin ? stdin : OpenInput(o.input, why);
    if (in == nullptr) {
        Say("cannot open " + inputName + ": " + why);
        return kFailed;
    }
#ifdef _WIN32
    if (fromStdin) {
        _setmode(_fileno(stdin), _O_BINARY);
    }
#endif
    const FileId inputId = IdOfStream(in);
    OutputTarget target(o.output);
    if (target.Is(inputId)) {
        if (!fromStdin) {
            std::fclose(in);
        }
        return Usage(std::string(target.IsStandardOutput() ? "standard output" : "-o " + Shown(o.output)) +
                     " is the input file " + inputName + "; nothing was written");
    }
    const bool givenOrder = o.order == "given";
    FigureChoice choice;
    choice.byYear = o.by == "year";
    choice.scaled = o.scaled;
    choice.reference = o.reference;
    const char* noColor = std::getenv("NO_COLOR");
    const bool colour = noColor == nullptr || *noColor == 0;

    // Rows that ascend are read and written in bounded memory; others are
    // read whole, from the start again.
    StreamedJob job;
    job.input = in;
    job.sizeHint = inputId.size;
    job.inputName = inputName;
    job.read = o.read;
    job.choice = choice;
    job.form = o.table     ? OutputForm::Table
               : o.periods ? OutputForm::Periods
               : o.endOnly ? OutputForm::EndOnly
                           : OutputForm::Rows;
    job.plainCsv = o.plainCsv;
    job.digits = o.digits;
    job.colour = colour;
    StreamedRun streamed(job);
    FileSource file(in, inputName);
    ByteSource* source = &file;
    bool months = false;  // the series is each calendar month's first and last rows, read and checked
    if (!givenOrder) {
        int exitCode = 0;
        const Streamed run = streamed.Run(target, exitCode);
        if (run == Streamed::Done) {
            if (!fromStdin) {
                std::fclose(in);
            }
            return exitCode;
        }
        months = run == Streamed::Months;
        if (!months) {
            source = &streamed.Fallback();
        }
    }

    ReadOptions read = o.read;
    // Only the rows that are written keep their date text: every row, or in
    // date order each period's last, or for the table none.
    read.texts = !(o.periods || o.table) || givenOrder ? DateTexts::All
                 : o.periods                           ? DateTexts::MonthEnds
                                                       : DateTexts::None;
    Series series;
    if (months) {
        series = std::move(streamed.Months());
        if (!fromStdin) {
            std::fclose(in);
        }
    } else {
        std::string messages;
        const uint64_t sizeHint = inputId.size != 0 ? inputId.size : streamed.FallbackSize();
#ifdef __GLIBC__
        // The blocks of a whole read pass through the heap by the hundred: what
        // each frees is kept for the next, not given back and taken again, and
        // all of it is given back once the input is read.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
        const ReadStatus status = ReadSeries(*source, sizeHint, inputName, read, WideReading(), series, messages);
#ifdef __GLIBC__
        malloc_trim(0);
#endif
        if (!fromStdin) {
            std::fclose(in);
        }
        if (!messages.empty()) {
            WriteError(messages);
        }
        if (status != ReadStatus::Ok) {
            return status == ReadStatus::Usage ? kUsage : kFailed;
        }
        std::string error;
        if (o.table && !CheckTableDates(series, givenOrder, inputName, error)) {
            WriteError(error + "\n");
            return kFailed;
        }
    }
    const std::vector<uint32_t> order = givenOrder ? std::vector<uint32_t>() : DateOrder(series.Instants());
    YearSpans spans;
    YearSpans* const monthWalk = o.by == "month" || o.table ? &spans : nullptr;
    std::vector<double> figures;
    std::vector<PeriodEnd> periodEnds;
    std::vector<double> monthly, yearly;  // the table's
    if (o.periods && !givenOrder) {
        periodEnds = PeriodEnds(series, order, choice, monthWalk);
    } else if (!o.table && !o.periods && !order.empty()) {
        figures = FiguresInDateOrder(series, order, choice, o.endOnly, monthWalk);
    } else if (o.table) {
        // The monthly figures with the notes, then the yearly ones, each on every thread.
        FigureChoice monthChoice = choice, yearChoice = choice;
        monthChoice.byYear = false;
        yearChoice.byYear = true;
        const std::vector<PeriodEnd> monthEnds = PeriodEnds(series, order, monthChoice, &spans);
        const std::vector<PeriodEnd> yearEnds = PeriodEnds(series, order, yearChoice, nullptr);
        KeepTableRows(series, order, monthEnds, yearEnds, monthly, yearly);
    } else {
        if (monthWalk != nullptr) {
            for (const double date : series.dates) {
                spans.Add(date);
            }
        }
        if (!o.table && !o.periods) {
            figures = o.endOnly ? Figures(series, choice, true) : FiguresOverDates(series, choice);
        }
    }
    if (const std::string notes = spans.Notes(); !notes.empty()) {
        WriteError(notes);
    }

    // Everything is read and checked: only now is the output opened.
    if (!target.Open()) {
        Say(target.Error());
        return kFailed;
    }
    const OutputStyle style = StyleOf(series, o.digits, o.plainCsv);
    bool written;
    if (o.table || o.periods) {
        Output out(target);
        if (o.table) {
            WriteTable(series, monthly, yearly, style, colour && target.IsTerminal(), out);
        } else if (givenOrder) {
            WritePeriods(series, Figures(series, choice, true), choice.byYear, style, out);
        } else {
            WritePeriodsHeading(series, style, out);
            for (const PeriodEnd& end : periodEnds) {
                const double serial = series.dates[end.entry];
                WritePeriodRow(serial, series.MonthEndText(end.entry, serial), series.values[end.entry], end.figure,
                               choice.byYear, style, out);
            }
        }
        written = out.Flush();
    } else {
        written = WriteRows(series, figures, style, target);
    }
    if (!written || !target.Commit()) {
        Say(target.Error());
        return kFailed;
    }
    return 0;
}

// The arguments as UTF-8: on Windows from the wide command line, since
// the narrow one is in the ANSI code page and loses what it cannot show.
std::vector<std::string> Arguments(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int n = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n)) {
        for (int i = 0; i < n; ++i) {
            args.push_back(Narrowed(wide[i]));
        }
        LocalFree(wide);
    }
#else
    args.assign(argv, argv + argc);
#endif
    return args;
}

int Main(std::vector<std::string> args) {
    CLI::App app{"Monthly or yearly change of a dated series, in percent, from a CSV file.", "ombrisk"};
    app.set_help_flag();
    app.allow_windows_style_options(false);  // "/path" is a file, not an option
    bool help = false, version = false;
    Options o;
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    app.add_option("input", o.input);
    app.add_option("--date-column", o.read.dateColumn);
    app.add_option("--value-column", o.read.valueColumn);
    app.add_option("--date-format", o.dateFormat);
    CLI::Option* delimiter = app.add_option("--delimiter", o.delimiter);
    app.add_flag("--decimal-comma", o.read.decimalComma);
    CLI::Option* by = app.add_option("--by", o.by)->check(CLI::IsMember({"month", "year"}));
    app.add_option("--order", o.order)->check(CLI::IsMember({"date", "given"}));
    CLI::Option* endOnly = app.add_flag("--end-only", o.endOnly);
    CLI::Option* periods = app.add_flag("--periods", o.periods);
    CLI::Option* reference = app.add_option("--reference", o.referenceText);
    CLI::Option* table = app.add_flag("--table", o.table);
    app.add_option("--digits", o.digits)->check(CLI::Range(0, 17));
    app.add_flag("--plain-csv", o.plainCsv);
    CLI::Option* output = app.add_option("-o,--output", o.output);
    table->excludes(by)->excludes(endOnly)->excludes(periods);
    periods->excludes(endOnly);
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    if (!reversed.empty()) {
        reversed.pop_back();  // the program's name
    }
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        if (!help && !version) {
            return Usage(e.what());
        }
    }
    if (help) {
        std::fputs(kHelp, stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : kFailed;
    }
    if (version) {
        std::fputs("ombrisk " OMBRISK_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : kFailed;
    }
    std::string error;
    if (delimiter->count() > 0 && o.delimiter.empty()) {
        return Usage("--delimiter: empty; give one byte, or \"tab\"");
    }
    if (output->count() > 0 && o.output.empty()) {
        return Usage("-o: empty; give a file, or - for standard output");
    }
    if (reference->count() > 0) {
        double x = 0.0;
        if (ReadNumber(o.referenceText, x) != NumberRead::Ok || !std::isfinite(x) || x == 0.0) {
            return Usage("--reference: " + Quoted(o.referenceText) + " is not a finite nonzero decimal number");
        }
        o.reference = x;
        o.scaled = true;
    }
    if (!o.read.dates.Set(o.dateFormat, error) ||
        (!o.delimiter.empty() && !DelimiterOf(o.delimiter, o.read.delimiter, error)) ||
        !CheckReadOptions(o.read, error)) {
        return Usage(error);
    }
    return Run(o);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // Blocks of input and output pass between threads: give each back to
    // the system when freed, not to a thread's heap, which keeps it.
    mallopt(M_ARENA_MAX, 1);
#endif
    PrepareStandardStreams();
    try {
        return Main(Arguments(argc, argv));
    } catch (const std::bad_alloc&) {
        Say("out of memory");
        return kFailed;
    } catch (const std::exception& e) {
        Say(e.what());
        return kFailed;
    }
}
