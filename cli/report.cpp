#include "report.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>

#include "ombrisk.h"
#include "serial_date.h"

namespace ombrisk_cli {

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

uint64_t NoFigureBits() { return 0x7FF4'0B51'5C0F'F1C5ULL; }  // a signalling NaN no arithmetic yields

// CSV needs quotes around a field with a comma, a quote or outer spaces.
bool NeedsQuotes(std::string_view s) {
    return s.find_first_of(",\"\n") != std::string_view::npos || (!s.empty() && (s.front() == ' ' || s.back() == ' '));
}

}  // namespace

const double kNoFigure = [] {
    const uint64_t bits = NoFigureBits();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}();

void Output::Text(std::string_view s) {
    buffer_.append(s);
    if (buffer_.size() >= kBlock) {
        Flush();
    }
}

void Output::Number(double x) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, x);
    Text(std::string_view(text, ec == std::errc() ? static_cast<size_t>(end - text) : 0));
}

bool Output::Flush() {
    if (!buffer_.empty() && !failed_) {
        failed_ = std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size();
    }
    buffer_.clear();
    return !failed_ && std::fflush(file_) == 0;
}

void WriteCsv(const Series& series, const std::vector<double>& figures, Output& out) {
    out.Text("date,value,change\n");
    DateTexts texts(series);
    for (size_t i = 0; i < series.size(); ++i) {
        const std::string_view date = texts.Next();
        if (NeedsQuotes(date)) {
            out.Text("\"");
            for (char c : date) {
                out.Text(c == '"' ? std::string_view("\"\"") : std::string_view(&c, 1));
            }
            out.Text("\"");
        } else {
            out.Text(date);
        }
        out.Text(",");
        out.Number(series.values[i]);
        out.Text(",");
        const double f = figures[i];
        if (f == OMBRISK_NO_VALUE) {
            out.Text("NA");
        } else if (!SameBits(f, kNoFigure)) {
            out.Number(f);
        }
        out.Text("\n");
    }
}

bool CheckTableDates(const Series& series, const std::string& inputName, std::string& error) {
    DateTexts texts(series);
    std::string_view previous;
    for (size_t i = 0; i < series.size(); ++i) {
        const std::string_view text = texts.Next();
        const auto where = [&] {
            return inputName + ":" + std::to_string(series.LineOf(i)) + ": date \"" + std::string(text) + "\" ";
        };
        if (i > 0 && series.dates[i] < series.dates[i - 1]) {
            error = where() + "goes back from \"" + std::string(previous) + "\"; the table needs ascending dates";
            return false;
        }
        int32_t year, month;
        if (!YearMonthOfSerial(series.dates[i], year, month)) {
            error = where() + "is outside 15 October 1582 to 9999, which the table covers";
            return false;
        }
        previous = text;
    }
    return true;
}

void WriteTable(const Series& series, const std::vector<double>& monthly, const std::vector<double>& yearly,
                bool colour, Output& out) {
    // Cells by year: twelve months and the year's own figure; kNoFigure
    // marks an empty cell.
    std::map<int32_t, std::vector<double>> rows;
    for (size_t i = 0; i < series.size(); ++i) {
        int32_t year = 0, month = 1;
        YearMonthOfSerial(series.dates[i], year, month);
        auto& row = rows.try_emplace(year, 13, kNoFigure).first->second;
        if (!SameBits(monthly[i], kNoFigure)) {
            row[static_cast<size_t>(month - 1)] = monthly[i];
        }
        if (!SameBits(yearly[i], kNoFigure)) {
            row[12] = yearly[i];
        }
    }

    static const char* const kHeads[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul",
                                         "Aug", "Sep", "Oct", "Nov", "Dec", "Year"};
    char cell[64];
    out.Text("Year");
    for (const char* head : kHeads) {
        std::snprintf(cell, sizeof cell, "%9s", head);
        out.Text(cell);
    }
    out.Text("\n");
    for (const auto& [year, row] : rows) {
        std::snprintf(cell, sizeof cell, "%-4d", static_cast<int>(year));
        out.Text(cell);
        for (size_t m = 0; m < row.size(); ++m) {
            const double f = row[m];
            const char* paint = nullptr;
            if (SameBits(f, kNoFigure)) {
                std::snprintf(cell, sizeof cell, "%9s", "");
            } else if (f == OMBRISK_NO_VALUE) {
                std::snprintf(cell, sizeof cell, "%9s", "NA");
            } else {
                std::snprintf(cell, sizeof cell, "%9.2f", f);
                paint = f > 0 ? "\x1b[32m" : f < 0 ? "\x1b[31m" : nullptr;
            }
            if (colour && paint != nullptr) {
                out.Text(paint);
                out.Text(cell);
                out.Text("\x1b[0m");
            } else {
                out.Text(cell);
            }
        }
        out.Text("\n");
    }
}

}  // namespace ombrisk_cli
