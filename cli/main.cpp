// ombrisk: monthly or yearly change figures of a dated series in a CSV file.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "ombrisk.h"
#include "report.h"
#include "series_reader.h"

namespace {

using namespace ombrisk_cli;

struct Options {
    std::string input = "-";
    std::string dateColumn = "1";
    std::string valueColumn = "2";
    std::string by = "month";
    bool endOnly = false;
    double reference = 0.0;
    bool scaled = false;
    bool table = false;
    std::string output;
};

// Figures for every entry with the library; entries left without one keep kNoFigure.
std::vector<double> Figures(const Series& s, const Options& o, bool byYear, bool endOnly) {
    std::vector<double> results(s.size(), kNoFigure);
    const auto n = static_cast<int32_t>(s.size());
    if (o.scaled) {
        Ombrisk2(s.dates.data(), s.values.data(), results.data(), n, byYear, endOnly, o.reference);
    } else {
        Ombrisk(s.dates.data(), s.values.data(), results.data(), n, byYear, endOnly);
    }
    return results;
}

int Fail(const std::string& message) {
    std::cerr << message << "\n";
    return 1;
}

int Run(const Options& o) {
    const bool fromStdin = o.input == "-";
    const std::string inputName = fromStdin ? "<stdin>" : o.input;
    std::FILE* in = fromStdin ? stdin : std::fopen(o.input.c_str(), "rb");
    if (in == nullptr) {
        return Fail("ombrisk: cannot open \"" + o.input + "\": " + std::strerror(errno));
    }
    Series series;
    std::string error;
    const bool read = ReadSeries(in, inputName, Column{o.dateColumn}, Column{o.valueColumn}, series, error);
    if (!fromStdin) {
        std::fclose(in);
    }
    if (!read) {
        return Fail(error);
    }
    if (series.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        return Fail(inputName + ": more rows than the library takes in one call");
    }
    if (o.table && !CheckTableDates(series, inputName, error)) {
        return Fail(error);
    }

    // Everything is read and checked: only now is any output opened. A file
    // is written beside its target and moved over it once complete.
    const std::string partial = o.output.empty() ? "" : o.output + ".partial";
    std::FILE* out = o.output.empty() ? stdout : std::fopen(partial.c_str(), "wb");
    if (out == nullptr) {
        return Fail("ombrisk: cannot write \"" + partial + "\": " + std::strerror(errno));
    }
    bool written;
    {
        Output writer(out);
        if (o.table) {
            const char* noColor = std::getenv("NO_COLOR");
            const bool colour = o.output.empty() && isatty(fileno(stdout)) && (noColor == nullptr || *noColor == 0);
            WriteTable(series, Figures(series, o, false, true), Figures(series, o, true, true), colour, writer);
        } else {
            WriteCsv(series, Figures(series, o, o.by == "year", o.endOnly), writer);
        }
        written = writer.Flush();
    }
    if (o.output.empty()) {
        return written ? 0 : Fail("ombrisk: cannot write to standard output");
    }
    written = std::fclose(out) == 0 && written;
    if (!written || std::rename(partial.c_str(), o.output.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        std::remove(partial.c_str());
        return Fail("ombrisk: cannot write \"" + o.output + "\": " + reason);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Monthly or yearly change of a dated series, in percent, from a CSV file with a date and a value "
                 "per row. Dates are YYYY-MM-DD (optionally with a time, HH:MM[:SS[.fff]]) or serial day numbers "
                 "(day 0 = 30 December 1899).",
                 "ombrisk"};
    Options o;
    app.add_option("input", o.input, "CSV file; - or none: standard input");
    app.add_option("--date-column", o.dateColumn, "date column, by header name or 1-based number")
        ->capture_default_str();
    app.add_option("--value-column", o.valueColumn, "value column, by header name or 1-based number")
        ->capture_default_str();
    app.add_option("--by", o.by, "periods: calendar months or years")
        ->check(CLI::IsMember({"month", "year"}))
        ->capture_default_str();
    app.add_flag("--end-only", o.endOnly, "give each period's figure at its last entry only");
    CLI::Option* reference = app.add_option(
        "--reference", o.reference, "change in value units as a percentage of this amount, not relative change");
    app.add_flag("--table", o.table, "a year-by-month table of the monthly and yearly figures (ascending dates)");
    app.add_option("-o,--output", o.output, "write to this file instead of standard output");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "ombrisk: " << e.what() << "\n\n" << app.help();
        return 2;
    }
    o.scaled = reference->count() > 0;
    return Run(o);
}
