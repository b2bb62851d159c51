// ombrisk: monthly or yearly change figures of a dated series in a CSV file.
#include <CLI/CLI.hpp>

#include <cerrno>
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
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "diagnostics.h"
#include "ombrisk.h"
#include "output_target.h"
#include "report.h"
#include "series_reader.h"

namespace {

using namespace ombrisk_cli;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char* const kFooter = R"(Input: a CSV file with a date and a value on each row. The delimiter is the
one of ',', ';' and tab found outside quotes in the first line (--delimiter
sets it). Line ends may be LF, CRLF or CR. Fields may be in double quotes.
The first line is a header when neither of its chosen fields reads as a date
or a value; with a column given by name it is always the header, and names
match regardless of case. Values are decimal numbers ("1.5", "-2e3", "nan",
"inf"; with --decimal-comma "1,5").

Dates (--date-format auto): YYYY-MM-DD, optionally with 'T' or ' ' and
HH:MM, HH:MM:SS or HH:MM:SS.f (1 to 9 fraction digits); YYYYMMDD; or a serial
day number (day 0 = 30 December 1899, the fraction is the time of day) up to
2958465 (31 December 9999). --date-format serial takes any serial in the
library's range, -2415019 to 2145023242. A pattern such as "%d.%m.%Y" or
"%m/%d/%Y %H:%M" reads %Y as 4 digits and %m %d %H %M %S as 1 or 2 (%S may
have a fraction). Calendar dates before 15 October 1582 are refused: give
those as serials (the library reads them in the Julian calendar).

Output: CSV with the input's names for the date and value columns, then
"change": a row per input row (the date as given, the value, the figure);
with --end-only only each period's last row has a figure; with --periods a
row per period: "period" (YYYY-MM or YYYY of its last entry), that entry's
date and value, and the figure. A period is a run of consecutive rows in
the same month number (or year): rows are never sorted. The figure is in
percent: the change from the last value of the period before; the first
period is measured from its own first value. NA: no figure, because the
value it is measured from is 0 or NaN. --table prints months by years,
marking with '*' a figure that is not measured from the calendar month (or
year) just before.

Exit status: 0 done (an input without rows gives the header and a warning);
1 a row cannot be read (reported as FILE:LINE, the first 10), the input
cannot be read or the output cannot be written; 2 a usage error. On any
error an existing -o file is left as it was (a device or FIFO is written in
place, and only once the input is read).)";

struct Options {
    std::string input = "-";
    ReadOptions read;
    std::string dateFormat = "auto";
    std::string delimiter;
    std::string by = "month";
    bool endOnly = false;
    bool periods = false;
    double reference = 0.0;
    bool scaled = false;
    bool table = false;
    int digits = -1;
    std::string output;
};

void Call(const double* dates, const Series& s, const Options& o, bool byYear, bool endOnly, double* results) {
    const auto n = static_cast<int32_t>(s.size());
    if (o.scaled) {
        Ombrisk2(dates, s.values.data(), results, n, byYear, endOnly, o.reference);
    } else {
        Ombrisk(dates, s.values.data(), results, n, byYear, endOnly);
    }
}

// Figures for every entry with the library; entries left without one keep kNoFigure.
std::vector<double> Figures(const Series& s, const Options& o, bool byYear, bool endOnly) {
    std::vector<double> results(s.size(), kNoFigure);
    Call(s.dates.data(), s, o, byYear, endOnly, results.data());
    return results;
}

// A figure for every entry, written over the dates, which are not needed
// after: the library reads each date before it writes there, and this
// saves an array.
std::vector<double> FiguresOverDates(Series& s, const Options& o, bool byYear) {
    std::vector<double> results = std::move(s.dates);
    s.dates.clear();
    Call(results.data(), s, o, byYear, false, results.data());
    return results;
}

int Usage(const std::string& message) {
    Say(message + " (see ombrisk --help)");
    return kUsage;
}

int Run(const Options& o) {
    const bool fromStdin = o.input == "-";
    const std::string inputName = fromStdin ? "<stdin>" : Shown(o.input);
    std::FILE* in = fromStdin ? stdin : std::fopen(o.input.c_str(), "rb");
    if (in == nullptr) {
        Say("cannot open " + inputName + ": " + std::strerror(errno));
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
    Series series;
    const ReadStatus read = ReadSeries(in, inputId.size, inputName, o.read, series);
    if (!fromStdin) {
        std::fclose(in);
    }
    if (read != ReadStatus::Ok) {
        return read == ReadStatus::Usage ? kUsage : kFailed;
    }
    std::string error;
    if (o.table && !CheckTableDates(series, inputName, error)) {
        std::fputs((error + "\n").c_str(), stderr);
        return kFailed;
    }

    // Everything is read and checked: only now is the output opened.
    if (!target.Open()) {
        Say(target.Error());
        return kFailed;
    }
    const bool byYear = o.by == "year";
    const ChangeFormat format{o.digits};
    bool written;
    if (o.table || o.periods) {
        Output out(target);
        if (o.table) {
            const char* noColor = std::getenv("NO_COLOR");
            WriteTable(series, Figures(series, o, false, true), Figures(series, o, true, true), format,
                       target.IsTerminal() && (noColor == nullptr || *noColor == 0), out);
        } else {
            WritePeriods(series, Figures(series, o, byYear, true), byYear, format, out);
        }
        written = out.Flush();
    } else {
        written = WriteRows(series, o.endOnly ? Figures(series, o, byYear, true) : FiguresOverDates(series, o, byYear),
                            format, target);
    }
    if (!written || !target.Commit()) {
        Say(target.Error());
        return kFailed;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // Blocks of input and output pass between threads: give each back to
    // the system when freed, not to a thread's heap, which keeps it.
    mallopt(M_ARENA_MAX, 1);
#endif
    CLI::App app{"Monthly or yearly change of a dated series, in percent, from a CSV file.", "ombrisk"};
    app.footer(kFooter);
    app.allow_windows_style_options(false);  // "/path" is a file, not an option
    app.set_version_flag("--version", "ombrisk " OMBRISK_VERSION);
    Options o;
    app.add_option("input", o.input, "CSV file; - or none: standard input");
    app.add_option("--date-column", o.read.dateColumn, "date column, by header name or 1-based number")
        ->capture_default_str();
    app.add_option("--value-column", o.read.valueColumn, "value column, by header name or 1-based number")
        ->capture_default_str();
    app.add_option("--date-format", o.dateFormat, "auto, serial, or a pattern such as %d.%m.%Y")
        ->capture_default_str();
    app.add_option("--delimiter", o.delimiter, "field delimiter (\"tab\" for a tab); default: from the first line");
    app.add_flag("--decimal-comma", o.read.decimalComma, "values have a decimal comma (1,5); needs ; or tab");
    CLI::Option* by = app.add_option("--by", o.by, "periods: calendar months or years")
                          ->check(CLI::IsMember({"month", "year"}))
                          ->capture_default_str();
    CLI::Option* endOnly = app.add_flag("--end-only", o.endOnly, "a figure only on each period's last row");
    CLI::Option* periods = app.add_flag("--periods", o.periods, "one row per period: period,date,value,change");
    CLI::Option* reference = app.add_option(
        "--reference", o.reference, "change in value units as a percentage of this amount, not relative change");
    CLI::Option* table =
        app.add_flag("--table", o.table, "a year-by-month table of the monthly and yearly figures (ascending dates)");
    app.add_option("--digits", o.digits, "decimals of the change (default: as many as the double needs; table: 2)")
        ->check(CLI::Range(0, 17));
    app.add_option("-o,--output", o.output, "write to this file (- : standard output)");
    table->excludes(by)->excludes(endOnly)->excludes(periods);
    periods->excludes(endOnly);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return Usage(e.what());
    }
    std::string error;
    if (!o.read.dates.Set(o.dateFormat, error) ||
        (!o.delimiter.empty() && !DelimiterOf(o.delimiter, o.read.delimiter, error)) ||
        !CheckReadOptions(o.read, error)) {
        return Usage(error);
    }
    o.scaled = reference->count() > 0;
    try {
        return Run(o);
    } catch (const std::bad_alloc&) {
        Say("out of memory");
        return kFailed;
    } catch (const std::exception& e) {
        Say(e.what());
        return kFailed;
    }
}
