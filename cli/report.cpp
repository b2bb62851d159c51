#include "report.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <thread>
#include <mutex>
#include <condition_variable>
#include <memory>

#include "diagnostics.h"
#include "ombrisk.h"
#include "serial_date.h"
#include "worker_pool.h"

namespace ombrisk_cli {

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A signalling NaN: arithmetic never yields one, so no figure has these bits.
constexpr uint64_t kNoFigureBits = 0x7FF4'0B51'5C0F'F1C5ULL;

// The longest text of a number (fixed, 17 decimals, near the double's
// maximum).
constexpr size_t kLongestNumber = 340;

// Writes a number at p: shortest round-trip text, or `digits` decimals, with
// the decimal mark asked for. Returns the end.
char* PutNumber(double x, int digits, char mark, char* p) {
    char* const start = p;
    p = digits < 0 ? std::to_chars(p, p + kLongestNumber, x).ptr
                   : std::to_chars(p, p + kLongestNumber, x, std::chars_format::fixed, digits).ptr;
    if (mark != '.') {
        std::replace(start, p, '.', mark);
    }
    return p;
}

void AppendNumber(double x, int digits, char mark, std::string& out) {
    char text[kLongestNumber];
    out.append(text, static_cast<size_t>(PutNumber(x, digits, mark, text) - text));
}

void AppendChange(double f, const OutputStyle& style, std::string& out) {
    if (f == OMBRISK_NO_VALUE) {
        out += "NA";
    } else if (!SameBits(f, kNoFigure)) {
        AppendNumber(f, style.digits, style.decimalMark, out);
    }
}

// A CSV field needs quotes when it holds the delimiter, a quote or a line
// end, or starts or ends with a space. In the header, any delimiter that
// the reader looks for in a first line needs them too, or reading the
// output back finds two delimiters.
bool PlainField(std::string_view s, char delimiter, bool header = false) {
    for (const char c : s) {
        if (c == delimiter || c == '"' || c == '\r' || c == '\n' || (header && (c == ',' || c == ';' || c == '\t'))) {
            return false;
        }
    }
    return s.empty() || (s.front() != ' ' && s.back() != ' ');
}

// The longest row, with a date of at most 255 bytes, all quotes doubled.
constexpr size_t kLongestRow = 2 * 255 + 2 + 3 * kLongestNumber;
// A short text is copied as this many bytes, which the compiler does in a
// move or two: a row has room for that much past any of its fields.
constexpr size_t kShortCopy = 32;
static_assert(2 * 255 + 2 + 2 * kLongestNumber + kShortCopy + 1 <= kLongestRow, "room past a field");

// Appends a CSV field, in quotes when it needs them.
void AppendField(std::string_view s, char delimiter, std::string& out, bool header = false) {
    if (PlainField(s, delimiter, header)) {
        out.append(s);
        return;
    }
    out += '"';
    for (const char c : s) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
}

std::string Heading(const Series& series, bool periods, const OutputStyle& style) {
    std::string h = style.byteOrderMark ? "\xEF\xBB\xBF" : "";
    if (periods) {
        h += "period";
        h += style.delimiter;
    }
    AppendField(series.dateName, style.delimiter, h, true);
    h += style.delimiter;
    AppendField(series.valueName, style.delimiter, h, true);
    h += style.delimiter;
    h += "change\n";
    return h;
}

// An entry's date text, which starts `offset` bytes into the series' dates.
std::string_view DateAt(const Series& s, size_t offset, size_t entry) {
    return std::string_view(s.dateText).substr(offset, s.dateLengths[entry]);
}

std::string PeriodName(double serial, bool byYear) {
    int32_t year = 0, month = 0;
    LibraryYearMonth(serial, year, month);
    char text[16];
    if (byYear) {
        std::snprintf(text, sizeof text, "%04d", static_cast<int>(year));
    } else {
        std::snprintf(text, sizeof text, "%04d-%02d", static_cast<int>(year), static_cast<int>(month));
    }
    return text;
}

}  // namespace

const double kNoFigure = [] {
    double x;
    std::memcpy(&x, &kNoFigureBits, sizeof x);
    return x;
}();

void Output::Text(std::string_view s) {
    buffer_.append(s);
    if (buffer_.size() >= kBlock) {
        Flush();
    }
}

bool Output::Flush() {
    const bool ok = buffer_.empty() || target_.Write(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
}

char OutputDelimiter(char input, char decimalMark) {
    const bool inNumbers = (input >= '0' && input <= '9') || input == decimalMark ||
                           std::string_view("+-eEinfaNA").find(input) != std::string_view::npos;
    if (!inNumbers) {
        return input;
    }
    return decimalMark == ',' ? ';' : ',';
}

OutputStyle StyleOf(const Series& read, int digits, bool plainCsv) {
    OutputStyle style;
    style.digits = digits;
    if (!plainCsv) {
        style.decimalMark = read.decimalComma ? ',' : '.';
        style.delimiter = OutputDelimiter(read.delimiter, style.decimalMark);
        style.byteOrderMark = read.byteOrderMark;
    }
    return style;
}

// Rows first to last of a series, the first's date text `offset` bytes
// into its dates, written from the start of `out`, which only grows (a
// buffer used again is not cleared); returns the bytes written.
size_t FormatRowsInto(std::string& out, const Series& series, const double* figures, size_t first, size_t last,
                      size_t offset, const OutputStyle& style) {
    const char delimiter = style.delimiter, mark = style.decimalMark;
    const int digits = style.digits;
    // Each row is written straight into the slice's buffer: a plain date
    // with a byte loop, the numbers with to_chars.
    size_t used = 0;
    double shownFigure = kNoFigure;
    char shown[kLongestRow];
    size_t shownLength = 0;
    // Dates that hold no delimiter, quote or line end between them need
    // only their ends looked at for quotes.
    size_t bytes = 0;
    for (size_t i = first; i < last; ++i) {
        bytes += series.dateLengths[i];
    }
    const std::string_view texts = std::string_view(series.dateText).substr(offset, bytes);
    bool inner = true;
    for (const char c : {delimiter, '"', '\r', '\n'}) {
        inner = inner && std::memchr(texts.data(), c, texts.size()) == nullptr;
    }
    for (size_t i = first; i < last; ++i) {
        const std::string_view date = DateAt(series, offset, i);
        offset += date.size();
        if (out.size() - used < kLongestRow) {
            // Enough for rows of shortest numbers (at most 24 characters each).
            out.resize(std::max(out.size() + out.size() / 2, (last - first) * (date.size() + 52) + kLongestRow));
        }
        char* p = &out[used];
        const bool plain =
            inner ? date.empty() || (date.front() != ' ' && date.back() != ' ') : PlainField(date, delimiter);
        if (plain) {
            // A short date as 32 bytes at once where the texts go on that
            // far: the row has room past it.
            if (date.size() <= kShortCopy && offset - date.size() + kShortCopy <= series.dateText.size()) {
                std::memcpy(p, date.data(), kShortCopy);
                p += date.size();
            } else {
                p = std::copy(date.begin(), date.end(), p);
            }
        } else {
            std::string quoted;
            AppendField(date, delimiter, quoted);
            p = std::copy(quoted.begin(), quoted.end(), p);
        }
        *p++ = delimiter;
        p = PutNumber(series.values[i], -1, mark, p);
        *p++ = delimiter;
        const double f = figures[i];
        if (f == OMBRISK_NO_VALUE) {
            *p++ = 'N';
            *p++ = 'A';
        } else if (!SameBits(f, kNoFigure)) {
            // A period's rows share its figure: its text is made once.
            if (!SameBits(f, shownFigure)) {
                shownFigure = f;
                shownLength = static_cast<size_t>(PutNumber(f, digits, mark, shown) - shown);
            }
            if (shownLength <= kShortCopy) {
                std::memcpy(p, shown, kShortCopy);
                p += shownLength;
            } else {
                p = std::copy(shown, shown + shownLength, p);
            }
        }
        *p++ = '\n';
        used = static_cast<size_t>(p - out.data());
    }
    return used;
}

std::string FormatRows(const Series& series, const double* figures, size_t first, size_t last, size_t offset,
                       const OutputStyle& style) {
    std::string out;
    out.resize(FormatRowsInto(out, series, figures, first, last, offset, style));
    return out;
}

bool WriteRows(const Series& series, const std::vector<double>& figures, OutputStyle style, OutputTarget& target,
               bool heading) {
    if (heading) {
        const std::string head = Heading(series, false, style);
        if (!target.Write(head.data(), head.size())) {
            return false;
        }
    }
    // Rows are formatted a slice at a time by several threads, and written
    // in order; a slice holds little memory, so more threads cost little.
    constexpr size_t kSlice = RowWriter::kSlice;
    const size_t rows = figures.size();
    if (rows <= kSlice) {
        const std::string out = FormatRows(series, figures.data(), 0, rows, 0, style);
        return target.Write(out.data(), out.size());
    }
    WorkerPool pool(DefaultThreads());
    std::deque<std::future<std::string>> pending;
    bool ok = true;
    size_t offset = 0;
    for (size_t first = 0; first < rows; first += kSlice) {
        const size_t last = std::min(rows, first + kSlice);
        pending.push_back(pool.Submit(
            [&, first, last, offset] { return FormatRows(series, figures.data(), first, last, offset, style); }));
        for (size_t i = first; i < last; ++i) {
            offset += series.dateLengths[i];
        }
        while (pending.size() > pool.Width() || (last == rows && !pending.empty())) {
            const std::string out = pending.front().get();
            pending.pop_front();
            ok = ok && target.Write(out.data(), out.size());
        }
    }
    return ok;
}

// Slices are formatted by the pool and written, in order, by a thread of
// their own, so that whoever adds rows never waits for a write. A slice's
// buffer, once written, is used again for another: it needs no new pages
// and no clearing.
struct RowWriter::State {
    struct Slice {
        std::string text;
        size_t used = 0;
    };
    explicit State(unsigned threads) : pool(threads) {}
    std::string Spare() {
        std::lock_guard<std::mutex> lock(mutex);
        if (spare.empty()) {
            return std::string();
        }
        std::string text = std::move(spare.back());
        spare.pop_back();
        return text;
    }
    WorkerPool pool;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::future<Slice>> pending;
    std::vector<std::string> spare;
    bool done = false;
    bool ok = true;
    std::thread writer;
};

RowWriter::RowWriter(OutputStyle style, OutputTarget& target)
    : style_(style), state_(std::make_unique<State>(DefaultThreads())) {
    State& s = *state_;
    s.writer = std::thread([&s, &target] {
        std::unique_lock<std::mutex> lock(s.mutex);
        while (true) {
            s.changed.wait(lock, [&s] { return s.done || !s.pending.empty(); });
            if (s.pending.empty()) {
                return;
            }
            std::future<State::Slice> next = std::move(s.pending.front());
            s.pending.pop_front();
            const bool ok = s.ok;
            lock.unlock();
            s.changed.notify_all();
            State::Slice out = next.get();
            const bool wrote = ok && target.Write(out.text.data(), out.used);
            lock.lock();
            s.ok = wrote;
            s.spare.push_back(std::move(out.text));
        }
    });
}

RowWriter::~RowWriter() { Finish(); }

bool RowWriter::Drain(size_t keep) {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    s.changed.wait(lock, [&] { return s.pending.size() <= keep || !s.ok; });
    return s.ok;
}

bool RowWriter::AddHeading(const Series& series) {
    State& s = *state_;
    State::Slice heading{Heading(series, false, style_), 0};
    heading.used = heading.text.size();
    std::promise<State::Slice> ready;
    ready.set_value(std::move(heading));
    std::lock_guard<std::mutex> lock(s.mutex);
    s.pending.push_back(ready.get_future());
    s.changed.notify_all();
    return s.ok;
}

bool RowWriter::Add(std::shared_ptr<const Series> series, std::shared_ptr<const std::vector<double>> figures) {
    const size_t rows = figures->size();
    size_t offset = 0;
    for (size_t first = 0; first < rows; first += kSlice) {
        const size_t last = std::min(rows, first + kSlice);
        // At most twice the pool's width of slices under way.
        if (!Drain(2 * size_t{state_->pool.Width()})) {
            return false;
        }
        State* const s = state_.get();
        std::future<State::Slice> slice = s->pool.Submit([s, series, figures, first, last, offset, style = style_] {
            State::Slice out{s->Spare(), 0};
            out.used = FormatRowsInto(out.text, *series, figures->data(), first, last, offset, style);
            return out;
        });
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->pending.push_back(std::move(slice));
        }
        state_->changed.notify_all();
        for (size_t i = first; i < last; ++i) {
            offset += series->dateLengths[i];
        }
    }
    return true;
}

bool RowWriter::Finish() {
    State& s = *state_;
    if (s.writer.joinable()) {
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.done = true;
        }
        s.changed.notify_all();
        s.writer.join();
    }
    return s.ok;
}

std::string ShortestFixed(double x) {
    char number[400];
    return std::string(number, std::to_chars(number, number + sizeof number, x, std::chars_format::fixed).ptr);
}

void WritePeriodsHeading(const Series& series, OutputStyle style, Output& out) {
    out.Text(Heading(series, true, style));
}

void WritePeriodRow(double serial, std::string_view date, double value, double figure, bool byYear, OutputStyle style,
                    Output& out) {
    std::string row = PeriodName(serial, byYear);
    row += style.delimiter;
    AppendField(date, style.delimiter, row);
    row += style.delimiter;
    AppendNumber(value, -1, style.decimalMark, row);
    row += style.delimiter;
    AppendChange(figure, style, row);
    row += '\n';
    out.Text(row);
}

void WritePeriods(const Series& series, const std::vector<double>& figures, bool byYear, OutputStyle style,
                  Output& out) {
    WritePeriodsHeading(series, style, out);
    size_t offset = 0;
    for (size_t i = 0; i < series.size(); ++i) {
        if (!SameBits(figures[i], kNoFigure)) {
            WritePeriodRow(series.dates[i], DateAt(series, offset, i), series.values[i], figures[i], byYear, style,
                           out);
        }
        offset += series.dateLengths[i];
    }
}

bool CheckTableDates(const Series& series, bool ascending, const std::string& inputName, std::string& error) {
    size_t offset = 0, previous = 0;
    const bool texts = !series.dateLengths.empty();
    for (size_t i = 0; i < series.size(); ++i) {
        const std::string_view text = texts ? DateAt(series, offset, i) : std::string_view();
        const auto where = [&] {
            // Without the texts, only a serial number can be out of range: its shortest form.
            return inputName + ":" + std::to_string(series.LineOf(i)) + ": date " +
                   Quoted(texts ? std::string(text) : ShortestFixed(series.dates[i])) + " ";
        };
        if (ascending && i > 0 && series.dates[i] < series.dates[i - 1]) {
            error = where() + "goes back from " + Quoted(DateAt(series, previous, i - 1)) +
                    "; with --order given the table needs ascending dates";
            return false;
        }
        if (!(series.dates[i] >= kFirstGregorianSerial && series.dates[i] < kAutoSerialEnd)) {
            error = where() + "is outside 15 October 1582 to 9999, which the table covers";
            return false;
        }
        previous = offset;
        offset += texts ? series.dateLengths[i] : 0;
    }
    return true;
}

void WriteTable(const Series& series, const std::vector<double>& monthly, const std::vector<double>& yearly,
                OutputStyle style, bool colour, Output& out) {
    // Cells by year: twelve months and the year's own figure, each with
    // whether it is marked; kNoFigure is an empty cell.
    struct Cell {
        double figure = kNoFigure;
        bool marked = false;
    };
    std::map<int32_t, std::vector<Cell>> rows;
    int64_t previousMonth = 0, previousYear = 0;  // of the last period's end
    bool firstMonth = true, firstYear = true;
    size_t monthStart = 0;  // first entry of the month period that is open
    for (size_t i = 0; i < series.size(); ++i) {
        int32_t year = 0, month = 1;
        LibraryYearMonth(series.dates[i], year, month);
        auto& row = rows.try_emplace(year, 13).first->second;
        const int64_t monthNumber = int64_t{year} * 12 + (month - 1);
        if (!SameBits(monthly[i], kNoFigure)) {
            // A period of one calendar month, right after the month before.
            int32_t startYear = 0, startMonth = 1;
            LibraryYearMonth(series.dates[monthStart], startYear, startMonth);
            const bool oneMonth = startYear == year && startMonth == month;
            row[static_cast<size_t>(month - 1)] = {monthly[i],
                                                   firstMonth || !oneMonth || previousMonth != monthNumber - 1};
            previousMonth = monthNumber;
            firstMonth = false;
            monthStart = i + 1;
        }
        if (!SameBits(yearly[i], kNoFigure)) {
            row[12] = {yearly[i], firstYear || previousYear != int64_t{year} - 1};
            previousYear = year;
            firstYear = false;
        }
    }

    // Every cell's text first: each column is then 8 characters wide, or
    // one more than its widest figure, so that a space always comes
    // before a figure; then comes the mark or a space.
    const int digits = style.digits < 0 ? 2 : style.digits;
    static const char* const kHeads[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",   "Jul",
                                         "Aug", "Sep", "Oct", "Nov", "Dec", "Annual"};
    std::vector<std::string> years;
    std::vector<std::vector<std::string>> texts;
    size_t yearWidth = 4;
    size_t widths[13];
    for (size_t k = 0; k < 13; ++k) {
        widths[k] = 8;
    }
    for (const auto& [year, row] : rows) {
        years.push_back(std::to_string(year));
        yearWidth = std::max(yearWidth, years.back().size());
        texts.emplace_back(13);
        for (size_t k = 0; k < 13; ++k) {
            const double f = row[k].figure;
            std::string& text = texts.back()[k];
            if (f == OMBRISK_NO_VALUE) {
                text = "NA";
            } else if (!SameBits(f, kNoFigure)) {
                AppendNumber(f, digits, style.decimalMark, text);
            }
            widths[k] = std::max(widths[k], text.size() + 1);
        }
    }
    const auto pad = [](std::string& line, size_t n) { line.append(n, ' '); };
    std::string line = "Change in percent\nYear";
    pad(line, yearWidth - 4);
    for (size_t k = 0; k < 13; ++k) {
        pad(line, widths[k] - std::strlen(kHeads[k]));
        line += kHeads[k];
        line += ' ';
    }
    while (line.back() == ' ') {
        line.pop_back();
    }
    out.Text(line + "\n");
    bool anyMarked = false;
    size_t r = 0;
    for (const auto& [year, row] : rows) {
        line = years[r];
        pad(line, yearWidth - years[r].size());
        for (size_t k = 0; k < 13; ++k) {
            const Cell& c = row[k];
            const std::string& text = texts[r][k];
            const char* paint = nullptr;
            if (!text.empty() && c.figure != OMBRISK_NO_VALUE) {
                paint = c.figure > 0 ? "\x1b[32m" : c.figure < 0 ? "\x1b[31m" : nullptr;
            }
            pad(line, widths[k] - text.size());
            anyMarked = anyMarked || c.marked;
            if (colour && paint != nullptr) {
                line += paint;
                line += text;
                line += c.marked ? "*" : "";
                line += "\x1b[0m";
                line += c.marked ? "" : " ";
            } else {
                line += text;
                line += c.marked ? '*' : ' ';
            }
        }
        while (line.back() == ' ') {
            line.pop_back();
        }
        out.Text(line + "\n");
        ++r;
    }
    if (anyMarked) {
        out.Text(
            "* not the change from the month (or year) just before: the period before it is earlier (a gap in\n"
            "  the dates), or it is the first period, measured from its own first value\n");
    }
}

}  // namespace ombrisk_cli
