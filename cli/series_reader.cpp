#include "series_reader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <new>
#include <optional>
#include <tuple>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "big_arrays.h"
#include "case_fold.h"
#include "decimal.h"
#include "diagnostics.h"
#include "worker_pool.h"

namespace ombrisk_cli {

namespace {

// No row of a date and a value comes near this; a longer line is refused
// rather than held in memory whole.
constexpr size_t kLongestLine = 64 << 20;

std::string Named(char delimiter) {
    switch (delimiter) {
        case '\t':
            return "tab";
        case ',':
            return "','";
        case ';':
            return "';'";
        default:
            return Quoted(std::string_view(&delimiter, 1));
    }
}

// Splits off the next line at `rest`: a line ends at LF, CR or CRLF.
bool NextLine(std::string_view& rest, std::string_view& line) {
    if (rest.empty()) {
        return false;
    }
    size_t stop = 0;
    while (stop < rest.size() && rest[stop] != '\n' && rest[stop] != '\r') {
        ++stop;
    }
    if (stop == rest.size()) {
        line = rest;
        rest = std::string_view();
        return true;
    }
    line = rest.substr(0, stop);
    rest.remove_prefix(stop + (rest[stop] == '\r' && stop + 1 < rest.size() && rest[stop + 1] == '\n' ? 2 : 1));
    return true;
}

// NextLine for text that holds no CR: the line end is found by memchr.
bool NextLfLine(std::string_view& rest, std::string_view& line) {
    if (rest.empty()) {
        return false;
    }
    const void* lf = std::memchr(rest.data(), '\n', rest.size());
    if (lf == nullptr) {
        line = rest;
        rest = std::string_view();
        return true;
    }
    const auto stop = static_cast<size_t>(static_cast<const char*>(lf) - rest.data());
    line = rest.substr(0, stop);
    rest.remove_prefix(stop + 1);
    return true;
}

// A NUL byte in a line of UTF-8. One of the first two bytes NUL and the
// other not is how UTF-16 without a byte order mark looks.
std::string NulProblem(std::string_view line, const void* nul) {
    std::string problem = "a NUL byte at column " + std::to_string(static_cast<const char*>(nul) - line.data() + 1);
    if (line.size() >= 2 && (line[0] == 0) != (line[1] == 0)) {
        problem += " (UTF-16 without a byte order mark? Save it as UTF-8, or as UTF-16 with one)";
    }
    return problem;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "1,234,567.5": groups of three digits with a thousands separator, and
// perhaps a decimal part.
bool Grouped(std::string_view text, char separator, char decimal) {
    size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    size_t lead = 0;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
        ++lead;
    }
    if (lead == 0 || lead > 3 || i == text.size() || text[i] != separator) {
        return false;
    }
    while (i < text.size() && text[i] == separator) {
        if (i + 4 > text.size() || !IsDigit(text[i + 1]) || !IsDigit(text[i + 2]) || !IsDigit(text[i + 3])) {
            return false;
        }
        i += 4;
    }
    if (i < text.size() && text[i] == decimal) {
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
        }
    }
    return i == text.size();
}

// Plainly a thousands separator: grouped digits with more than one
// separator or a decimal part too ("1,234" may be a decimal comma).
bool ThousandsMark(std::string_view text, char separator, char decimal) {
    return Grouped(text, separator, decimal) &&
           (std::count(text.begin(), text.end(), separator) > 1 || text.find(decimal) != std::string_view::npos);
}

class Dialect {
public:
    char delimiter = ',';
    bool decimalComma = false;
    const DateFormat* dates = nullptr;
    size_t dateIndex = 0;  // 0-based
    size_t valueIndex = 1;
    size_t fieldCount = 0;  // of the first line: no row may have more

    bool IsSpace(char c) const { return c == ' ' || (c == '\t' && delimiter != '\t'); }

    std::string_view Trim(std::string_view s) const {
        while (!s.empty() && IsSpace(s.front())) {
            s.remove_prefix(1);
        }
        while (!s.empty() && IsSpace(s.back())) {
            s.remove_suffix(1);
        }
        return s;
    }

    // Splits a line into fields, reusing `fields` and `unquoted`. A field in
    // double quotes may hold delimiters and doubled quotes; after its closing
    // quote only spaces may come before the delimiter. False for a line that
    // breaks that, with what is wrong in `problem` unless it is null.
    bool Split(std::string_view line, std::vector<std::string_view>& fields, std::string& unquoted,
               std::string* problem) const {
        if (std::memchr(line.data(), '"', line.size()) == nullptr) {
            SplitPlain(line, fields);
            return true;
        }
        fields.clear();
        unquoted.clear();
        unquoted.reserve(line.size());  // views into it must stay valid
        size_t pos = 0;
        while (true) {
            size_t start = pos;
            while (start < line.size() && IsSpace(line[start])) {
                ++start;
            }
            if (start < line.size() && line[start] == '"') {
                const size_t from = unquoted.size();
                size_t i = start + 1;
                bool closed = false;
                while (i < line.size()) {
                    if (line[i] == '"') {
                        if (i + 1 < line.size() && line[i + 1] == '"') {
                            unquoted.push_back('"');
                            i += 2;
                            continue;
                        }
                        closed = true;
                        ++i;
                        break;
                    }
                    unquoted.push_back(line[i++]);
                }
                if (!closed) {
                    if (problem != nullptr) {
                        *problem = "field " + std::to_string(fields.size() + 1) +
                                   ": a quote that is not closed on the line (a quoted field cannot hold a line end)";
                    }
                    return false;
                }
                while (i < line.size() && IsSpace(line[i])) {
                    ++i;
                }
                fields.push_back(std::string_view(unquoted).substr(from));
                if (i == line.size()) {
                    return true;
                }
                if (line[i] != delimiter) {
                    const size_t end = line.find(delimiter, i);
                    if (problem != nullptr) {
                        *problem = "field " + std::to_string(fields.size()) + ": text after the closing quote: " +
                                   Quoted(line.substr(i, end == std::string_view::npos ? end : end - i));
                    }
                    return false;
                }
                pos = i + 1;
                continue;
            }
            const size_t end = line.find(delimiter, pos);
            fields.push_back(Trim(line.substr(pos, end == std::string_view::npos ? end : end - pos)));
            if (end == std::string_view::npos) {
                return true;
            }
            pos = end + 1;
        }
    }

    // Split for a line without a quote.
    void SplitPlain(std::string_view line, std::vector<std::string_view>& fields) const {
        fields.clear();
        size_t pos = 0;
        while (true) {
            const size_t end = line.find(delimiter, pos);
            fields.push_back(Trim(line.substr(pos, end == std::string_view::npos ? end : end - pos)));
            if (end == std::string_view::npos) {
                return;
            }
            pos = end + 1;
        }
    }

    // Reads a value field; false with `problem` as Split.
    bool Value(const std::string_view text, std::string& scratch, double& value, std::string* problem) const {
        std::string_view number = text;
        if (decimalComma) {
            if (text.find('.') != std::string_view::npos) {
                if (problem != nullptr) {
                    *problem = "value " + Quoted(text) +
                               (ThousandsMark(text, '.', ',') ? " has '.' as a thousands separator, which is not read: "
                                                                "give the number without it"
                                                              : " has a '.', which --decimal-comma does not read");
                }
                return false;
            }
            scratch.assign(text);
            std::replace(scratch.begin(), scratch.end(), ',', '.');
            number = scratch;
        }
        switch (ReadNumber(number, value)) {
            case NumberRead::Ok:
                return true;
            case NumberRead::Overflow:
                if (problem != nullptr) {
                    *problem = "value " + Quoted(text) + " is beyond the range of a double";
                }
                return false;
            case NumberRead::NotANumber:
                break;
        }
        if (problem != nullptr) {
            *problem = "cannot read value " + Quoted(text);
        }
        if (!decimalComma && text.find(',') != std::string_view::npos) {
            if (ThousandsMark(text, ',', '.')) {
                if (problem != nullptr) {
                    *problem += ": ',' as a thousands separator is not read; give the number without it";
                }
            } else {
                if (problem != nullptr) {
                    *problem += "; for a decimal comma give --decimal-comma";
                }
            }
        }
        return false;
    }
};

// The month number that keeps a row's date text under DateTexts::MonthEnds.
int64_t MonthNumber(double serial) {
    int32_t year = 0, month = 1;
    LibraryYearMonth(serial, year, month);
    return int64_t{year} * 12 + (month - 1);
}

// Rows from a run of whole lines.
struct Block {
    std::vector<double> dates;
    std::vector<double> values;
    std::vector<uint32_t> ties;
    bool uniformTie = true;  // every row has ties[0], a stamp in whole seconds or a serial
    // DateTexts::MonthEnds: for each month the block has rows of, its row
    // that is last in date order, with its date text.
    struct Candidate {
        int64_t month;
        size_t entry;
        size_t offset;  // of its text in candidateText
        size_t length;
    };
    std::vector<Candidate> candidates;
    std::string candidateText;  // a replaced text stays, unused
    std::string dateText;
    std::vector<uint8_t> dateLengths;
    std::vector<std::pair<size_t, size_t>> lineRuns;  // lines counted from 1 in the block
    size_t lines = 0;
    size_t bytes = 0;
    RowProblems problems;
};

class LineParser {
public:
    LineParser(const Dialect& dialect, DateTexts texts, bool readDates)
        : d_(dialect), texts_(texts), readDates_(readDates) {}

    void Parse(std::string_view text, Block& block) {
        block.bytes = text.size();
        const bool hasNul = std::memchr(text.data(), 0, text.size()) != nullptr;
        const bool hasCr = std::memchr(text.data(), '\r', text.size()) != nullptr;
        quotes_ = std::memchr(text.data(), '"', text.size()) != nullptr;
        std::string_view line;
        while (hasCr ? NextLine(text, line) : NextLfLine(text, line)) {
            ++block.lines;
            // Messages only for the rows that are shown: the rest are counted.
            const bool shown = !block.problems.Full();
            if (hasNul) {
                if (const void* nul = std::memchr(line.data(), 0, line.size()); nul != nullptr) {
                    block.problems.Add(block.lines, shown ? NulProblem(line, nul) : std::string());
                    continue;
                }
            }
            if (d_.Trim(line).empty()) {
                continue;
            }
            std::string problem;
            if (!Row(line, block, shown ? &problem : nullptr)) {
                block.problems.Add(block.lines, std::move(problem));
            }
        }
    }

private:
    bool Row(std::string_view line, Block& block, std::string* problem) {
        if (!quotes_) {
            d_.SplitPlain(line, fields_);  // a block without a quote has none to look for in a line
        } else if (!d_.Split(line, fields_, unquoted_, problem)) {
            return false;
        }
        const size_t needed = std::max(d_.dateIndex, d_.valueIndex) + 1;
        if (fields_.size() > d_.fieldCount || fields_.size() < needed) {
            if (problem != nullptr) {
                *problem = std::to_string(fields_.size()) + (fields_.size() == 1 ? " field" : " fields") +
                           " separated by " + Named(d_.delimiter) + ", where the first line has " +
                           std::to_string(d_.fieldCount) +
                           (fields_.size() > d_.fieldCount ? "" : " and column " + std::to_string(needed) + " is read");
            }
            return false;
        }
        const std::string_view dateText = fields_[d_.dateIndex];
        double serial = 0.0;
        uint32_t tie = kSerialTie;
        const DateRead date = readDates_ ? d_.dates->Read(dateText, serial, tie) : DateRead::Ok;
        if (date != DateRead::Ok) {
            if (problem != nullptr) {
                *problem = "cannot read date " + Quoted(dateText) + ": " + d_.dates->Problem(date);
            }
            return false;
        }
        if (dateText.size() > UINT8_MAX) {
            if (problem != nullptr) {
                *problem = "date " + Quoted(dateText) + " is longer than 255 bytes";
            }
            return false;
        }
        double value = 0.0;
        if (!d_.Value(fields_[d_.valueIndex], scratch_, value, problem)) {
            return false;
        }
        const size_t entry = block.dates.size();
        if (block.lineRuns.empty() ||
            block.lineRuns.back().second + (entry - block.lineRuns.back().first) != block.lines) {
            block.lineRuns.emplace_back(entry, block.lines);
        }
        block.dates.push_back(serial);
        block.values.push_back(value);
        block.uniformTie = block.uniformTie && (block.ties.empty() ? tie >= kSerialTie : tie == block.ties[0]);
        block.ties.push_back(tie);
        if (texts_ == DateTexts::All) {
            block.dateText.append(dateText);
            block.dateLengths.push_back(static_cast<uint8_t>(dateText.size()));
        } else if (texts_ == DateTexts::MonthEnds) {
            KeepIfLast(block, entry, dateText);
        }
        return true;
    }

    // Keeps the text of a row that is, so far, its month's last in date
    // order: a later row of an equal instant takes its place.
    void KeepIfLast(Block& block, size_t entry, std::string_view text) {
        const double serial = block.dates[entry];
        // Rows of one day are in one month: the breakdown once a day.
        const int64_t day = LibraryDay(serial);
        if (block.candidates.empty() || day != keptDay_) {
            keptDay_ = day;
            dayMonth_ = MonthNumber(serial);
        }
        const int64_t month = dayMonth_;
        // Rows in date order stay in one month for long: the last month
        // first, then any other (rows out of order go back and forth).
        size_t at = block.candidates.size();
        if (at > 0 && block.candidates.back().month == month) {
            at = at - 1;
        } else {
            at = CandidateOf(block, month);
        }
        if (at == block.candidates.size()) {
            block.candidates.push_back({month, entry, block.candidateText.size(), text.size()});
            block.candidateText.append(text);
            return;
        }
        Block::Candidate& c = block.candidates[at];
        const size_t k = c.entry;
        const bool earlier = serial < block.dates[k] ||
                             (serial == block.dates[k] && TieBefore(serial, block.ties[entry], block.ties[k]));
        if (!earlier) {
            if (c.offset + c.length == block.candidateText.size()) {
                block.candidateText.resize(c.offset);  // the last text: in its place
            }
            c.offset = block.candidateText.size();
            c.length = text.size();
            block.candidateText.append(text);
            c.entry = entry;
        }
    }

    // The block's candidate of a month, through a table of open addressing;
    // candidates.size() for a month without one, which is then entered as
    // the next candidate.
    size_t CandidateOf(const Block& block, int64_t month) {
        constexpr uint32_t kEmpty = ~uint32_t{0};
        if ((block.candidates.size() + 1) * 2 > table_.size()) {
            table_.assign(std::max<size_t>(64, table_.size() * 2), kEmpty);
            for (size_t c = 0; c < block.candidates.size(); ++c) {
                table_[Probe(block, block.candidates[c].month)] = static_cast<uint32_t>(c);
            }
        }
        const size_t slot = Probe(block, month);
        if (table_[slot] == kEmpty) {
            table_[slot] = static_cast<uint32_t>(block.candidates.size());
        }
        return table_[slot];
    }

    // The slot of `month`, or the empty one where it would go.
    size_t Probe(const Block& block, int64_t month) const {
        const size_t mask = table_.size() - 1;
        size_t slot = static_cast<size_t>((static_cast<uint64_t>(month) * 0x9E3779B97F4A7C15u) >> 40) & mask;
        while (table_[slot] != ~uint32_t{0} && block.candidates[table_[slot]].month != month) {
            slot = (slot + 1) & mask;
        }
        return slot;
    }

    const Dialect& d_;
    DateTexts texts_;
    bool readDates_;
    bool quotes_ = true;  // the block holds a quote
    int64_t keptDay_ = 0, dayMonth_ = 0;
    std::vector<uint32_t> table_;  // the block's candidates by month (CandidateOf)
    std::vector<std::string_view> fields_;
    std::string unquoted_;
    std::string scratch_;
};

// A column selector: a 1-based number, or a name ("name:" before it keeps
// digits a name).
struct Column {
    bool byName = false;
    size_t number = 0;  // 0 when too large to hold
    std::string name;
};

Column ColumnOf(const std::string& selector) {
    Column c;
    if (selector.compare(0, 5, "name:") == 0) {
        c.byName = true;
        c.name = selector.substr(5);
        return c;
    }
    const auto [end, ec] = std::from_chars(selector.data(), selector.data() + selector.size(), c.number);
    const bool digits = !selector.empty() && end == selector.data() + selector.size() &&
                        (ec == std::errc() || ec == std::errc::result_out_of_range);
    if (!digits) {
        c.byName = true;
        c.name = selector;
    } else if (ec != std::errc()) {
        c.number = 0;
    }
    return c;
}

// The delimiter of a first line: the one of comma, semicolon and tab that
// appears outside quotes. None: a single column.
bool DetectDelimiter(std::string_view line, bool decimalComma, char& delimiter, std::string& problem) {
    bool seen[3] = {false, false, false};
    const char kCandidates[3] = {',', ';', '\t'};
    bool quoted = false;
    for (const char c : line) {
        if (c == '"') {
            quoted = !quoted;
        }
        for (int k = 0; k < 3 && !quoted; ++k) {
            seen[k] = seen[k] || c == kCandidates[k];
        }
    }
    if (decimalComma) {
        seen[0] = false;  // the comma is then the decimal mark
    }
    int found = 0;
    delimiter = decimalComma ? ';' : ',';
    for (int k = 0; k < 3; ++k) {
        if (seen[k]) {
            ++found;
            delimiter = kCandidates[k];
        }
    }
    if (found > 1) {
        problem =
            "the first line holds more than one of ',', ';' and tab outside quotes; give the delimiter "
            "with --delimiter";
        return false;
    }
    return true;
}

// UTF-16 code units to UTF-8. A surrogate without its partner is no
// character: decoding stops there, the text of its line is taken back, and
// Stopped() gives its line and column. An odd byte at the end is half a
// character: Finish() is then false.
class Utf16Decoder {
public:
    explicit Utf16Decoder(bool bigEndian) : bigEndian_(bigEndian) {}

    bool Stopped() const { return stopped_; }
    size_t Line() const { return line_; }
    // The stopping unit's column, in characters, and its value.
    size_t Column() const { return column_ + 1; }
    uint32_t LoneUnit() const { return lone_; }

    void Append(const char* bytes, size_t size, std::string& out) {
        for (size_t i = 0; i < size && !stopped_; ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (odd_ < 0) {
                odd_ = b;
                continue;
            }
            const uint32_t unit = bigEndian_ ? (static_cast<uint32_t>(odd_) << 8) | b
                                             : (static_cast<uint32_t>(b) << 8) | static_cast<uint32_t>(odd_);
            odd_ = -1;
            Unit(unit, out);
        }
    }

    bool Finish(std::string& out) {
        if (high_ != 0 && !stopped_) {
            Stop(high_, out);
        }
        return stopped_ || odd_ < 0;
    }

private:
    void Unit(uint32_t unit, std::string& out) {
        if (high_ != 0) {
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                Emit(0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00), out);
                high_ = 0;
                return;
            }
            Stop(high_, out);
            return;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            high_ = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            Stop(unit, out);
        } else {
            Emit(unit, out);
        }
    }

    void Stop(uint32_t unit, std::string& out) {
        stopped_ = true;
        lone_ = unit;
        out.resize(out.size() - lineBytes_);
    }

    // Puts a character, keeping count of where in its line it is.
    void Emit(uint32_t c, std::string& out) {
        const size_t before = out.size();
        Put(c, out);
        if (c == '\n' || c == '\r') {
            line_ += c == '\n' && afterCr_ ? 0 : 1;
            column_ = 0;
            lineBytes_ = 0;
        } else {
            ++column_;
            lineBytes_ += out.size() - before;
        }
        afterCr_ = c == '\r';
    }

    static void Put(uint32_t c, std::string& out) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    bool bigEndian_;
    int odd_ = -1;       // the first byte of a code unit not yet whole
    uint32_t high_ = 0;  // a high surrogate waiting for its low one
    bool stopped_ = false;
    uint32_t lone_ = 0;
    size_t line_ = 1, column_ = 0;
    size_t lineBytes_ = 0;  // of UTF-8 put out since the line began
    bool afterCr_ = false;
};

// Cuts the input into pieces of whole lines, a block at a time, as UTF-8.
// Each byte is searched for a line end once, so a long line costs time in
// proportion to its length.
class LineFeeder {
public:
    enum class Got { Piece, End, Failed, TooLong };

    LineFeeder(ByteSource& source, size_t block) : source_(source), block_(std::max<size_t>(block, 1)) {}

    bool ByteOrderMark() const { return byteOrderMark_; }
    // UTF-16 that stopped at a surrogate without its partner: the input
    // ends before that line.
    const Utf16Decoder* Stopped() const { return utf16_ && utf16_->Stopped() ? &*utf16_ : nullptr; }
    const std::string& Error() const { return error_; }
    // The input's bytes as they are (UTF-8), and how many of those read
    // are not yet handed out: for a read that goes on from there itself.
    bool Plain() const { return started_ && !utf16_ && cut_ == 0; }
    bool Ended() const { return end_; }
    size_t Unhanded() const { return buffer_.size(); }

    // The next piece: whole lines, the last of the input perhaps without its
    // line end. A CR is never the last byte of a piece unless the input
    // ends there, so that CRLF stays in one piece.
    Got Next(std::string& piece) {
        while (true) {
            if (cut_ > 0) {
                std::string rest;
                rest.reserve(block_ + (buffer_.size() - cut_));
                rest.assign(buffer_, cut_, std::string::npos);
                buffer_.resize(cut_);
                piece = std::move(buffer_);
                buffer_ = std::move(rest);
                cut_ = 0;
                return Got::Piece;
            }
            if (end_) {
                if (buffer_.empty()) {
                    if (halfCharacter_) {
                        error_ = "the UTF-16 text ends in half a character (an odd number of bytes)";
                        return Got::Failed;
                    }
                    return Got::End;
                }
                piece = std::move(buffer_);
                buffer_.clear();
                return Got::Piece;
            }
            if (buffer_.size() > kLongestLine) {
                return Got::TooLong;
            }
            // A CR at the end was not a cut: what comes next decides.
            const size_t from = !buffer_.empty() && buffer_.back() == '\r' ? buffer_.size() - 1 : buffer_.size();
            if (!Fill()) {
                return Got::Failed;
            }
            for (size_t p = buffer_.size(); p > from; --p) {
                const char c = buffer_[p - 1];
                if (c == '\n' || (c == '\r' && (p < buffer_.size() || end_))) {
                    cut_ = p;
                    break;
                }
            }
        }
    }

private:
    bool ReadRaw(char* into, size_t size, size_t& got) {
        if (!source_.Read(into, size, got, error_)) {
            return false;
        }
        end_ = got < size;
        return true;
    }

    bool Fill() {
        if (utf16_) {
            raw_.resize(block_);
            size_t got = 0;
            if (!ReadRaw(&raw_[0], block_, got)) {
                return false;
            }
            utf16_->Append(raw_.data(), got, buffer_);
            Decoded();
            return true;
        }
        const size_t old = buffer_.size();
        buffer_.resize(old + block_);
        size_t got = 0;
        const bool ok = ReadRaw(&buffer_[old], block_, got);
        buffer_.resize(old + (ok ? got : 0));
        if (!ok) {
            return false;
        }
        if (!started_) {
            // The encoding, from a byte order mark in the first bytes.
            while (!end_ && buffer_.size() < 3) {
                const size_t at = buffer_.size();
                buffer_.resize(at + block_);
                if (!ReadRaw(&buffer_[at], block_, got)) {
                    buffer_.resize(at);
                    return false;
                }
                buffer_.resize(at + got);
            }
            started_ = true;
            if (buffer_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
                byteOrderMark_ = true;
                buffer_.erase(0, 3);
            } else if (buffer_.compare(0, 2, "\xFF\xFE") == 0 || buffer_.compare(0, 2, "\xFE\xFF") == 0) {
                byteOrderMark_ = true;
                utf16_.emplace(buffer_[0] == '\xFE');
                const std::string raw = buffer_.substr(2);
                buffer_.clear();
                utf16_->Append(raw.data(), raw.size(), buffer_);
                Decoded();
            }
        }
        return true;
    }

    // After UTF-16 was decoded: the end comes early at a lone surrogate. Half
    // a character at the end fails the read once the lines before it are
    // handed out, as a bad byte would be met after them.
    void Decoded() {
        end_ = end_ || utf16_->Stopped();
        halfCharacter_ = end_ && !utf16_->Finish(buffer_);
    }

    ByteSource& source_;
    size_t block_;
    std::string buffer_;  // text not yet handed out, from a line start on
    size_t cut_ = 0;      // the end of the whole lines found in it, or 0
    bool end_ = false;
    bool started_ = false;
    bool byteOrderMark_ = false;
    bool halfCharacter_ = false;
    std::optional<Utf16Decoder> utf16_;
    std::string raw_;
    std::string error_;
};

// A part of a regular file, read by a thread of its own: the whole lines
// that start in [from, to) of the file (to ~0: to the end), as LineFeeder
// would cut them, so that parts side by side give the same lines. `from`
// is a line start when `lineStart` is set, else the byte before it is read
// to tell.
class FilePart {
public:
    FilePart(int descriptor, uint64_t from, uint64_t to, bool lineStart)
        : fd_(descriptor), at_(lineStart || from == 0 ? from : from - 1), from_(from), to_(to) {}

    // False with `error` when the file cannot be read; `tooLong` when a
    // line that starts in the part, or covers it, is longer than
    // kLongestLine: `text` then has the lines before it.
    bool Read(std::string_view& text, bool& tooLong, std::string& error) {
        tooLong = false;
        size_t start = static_cast<size_t>(from_ - at_);
        if (start > 0) {
            const size_t limit = start + kLongestLine;
            if (!Find(start, limit, start, error)) {
                return false;
            }
            if (start >= limit) {
                tooLong = true;
                text = std::string_view();
                return true;
            }
        }
        size_t end = 0;
        if (to_ == ~uint64_t{0}) {
            while (!end_) {
                if (!Ensure(buffer_.size() + (size_t{1} << 20), error)) {
                    return false;
                }
            }
            end = buffer_.size();
        } else {
            end = std::max(start, static_cast<size_t>(to_ - at_));
            // The last line that starts before `to`: how long it may go on.
            size_t last = end;
            if (!Ensure(end + 1, error)) {
                return false;
            }
            while (last > start && !StartsAt(last)) {
                --last;
            }
            const size_t limit = last + kLongestLine;
            if (!Find(end, limit, end, error)) {
                return false;
            }
            if (end >= limit) {
                tooLong = true;
                end = last;
            }
        }
        start = std::min(start, buffer_.size());
        text = std::string_view(buffer_).substr(start, std::min(end, buffer_.size()) - start);
        return true;
    }

private:
    // At least n bytes read from at_, unless the file ends first.
    bool Ensure(size_t n, std::string& error) {
        while (buffer_.size() < n && !end_) {
            const size_t old = buffer_.size();
            const size_t want = std::min<size_t>(std::max<size_t>(n - old, 4096), size_t{16} << 20);
            buffer_.resize(old + want);
#ifndef _WIN32
            const ssize_t got = pread(fd_, &buffer_[old], want, static_cast<off_t>(at_ + old));
            if (got < 0 && errno == EINTR) {
                buffer_.resize(old);
                continue;
            }
            if (got < 0) {
                buffer_.resize(old);
                error = std::strerror(errno);
                return false;
            }
            buffer_.resize(old + static_cast<size_t>(got));
            end_ = got == 0;
#else
            (void)error;
            buffer_.resize(old);
            end_ = true;
#endif
        }
        return true;
    }

    // Whether a line starts at i of the buffer (i > 0, its bytes up to i
    // read): after LF, or after a CR that no LF follows; or the end.
    bool StartsAt(size_t i) const {
        if (i >= buffer_.size()) {
            return end_;
        }
        const char c = buffer_[i - 1];
        return c == '\n' || (c == '\r' && buffer_[i] != '\n');
    }

    // The first line start at or after i (the end of the file if none),
    // looked for up to `limit`; `found` is then limit.
    bool Find(size_t i, size_t limit, size_t& found, std::string& error) {
        for (i = std::max<size_t>(i, 1); i < limit; ++i) {
            if (!Ensure(i + 1, error)) {
                return false;
            }
            if (i >= buffer_.size()) {
                found = buffer_.size();
                return true;
            }
            const char c = buffer_[i - 1];
            if (c == '\n' || (c == '\r' && buffer_[i] != '\n')) {
                found = i;
                return true;
            }
        }
        found = limit;
        return true;
    }

    int fd_;
    uint64_t at_;  // the file offset of buffer_[0]
    uint64_t from_, to_;
    std::string buffer_;
    bool end_ = false;
};

class SeriesReader {
public:
    SeriesReader(ByteSource& input, uint64_t sizeHint, const std::string& name, const ReadOptions& options,
                 const ReadTuning& tuning, Series& series, std::string& messages, RowSink* sink)
        : feeder_(input, tuning.block),
          input_(input),
          block_(std::max<size_t>(tuning.block, 1)),
          sizeHint_(sizeHint),
          name_(name),
          options_(options),
          threads_(tuning.threads != 0 ? tuning.threads : DefaultThreads()),
          series_(series),
          messages_(messages),
          sink_(sink) {
        dialect_.decimalComma = options.decimalComma;
        dialect_.dates = &options.dates;
    }

    ReadStatus Read() {
        // Up to and including the first line that is not blank.
        std::string piece;
        while (true) {
            const LineFeeder::Got got = feeder_.Next(piece);
            series_.byteOrderMark = feeder_.ByteOrderMark();
            if (got == LineFeeder::Got::End) {
                return LoneSurrogate() ? BadRows() : NoRows();
            }
            if (got == LineFeeder::Got::Failed) {
                return Failed();
            }
            if (got == LineFeeder::Got::TooLong) {
                return TooLong(lines_ + 1);
            }
            std::string_view rest = piece, line;
            while (NextLine(rest, line)) {
                ++lines_;
                if (dialect_.Trim(line).empty()) {
                    continue;
                }
                if (const void* nul = std::memchr(line.data(), 0, line.size()); nul != nullptr) {
                    problems_.Add(lines_, NulProblem(line, nul));
                    return BadRows();
                }
                // A spreadsheet's "sep=;" before the header names the delimiter.
                if (!sepLookedFor_) {
                    sepLookedFor_ = true;
                    if (line.size() == 5 && line.compare(0, 4, "sep=") == 0) {
                        sep_ = line[4];
                        if (sep_ == '"' || sep_ == ' ') {
                            return Usage("\"sep=" + std::string(1, sep_) +
                                         "\": a quote or a space cannot be the delimiter");
                        }
                        if (sep_ == ',' && options_.decimalComma && options_.delimiter == 0) {
                            return Usage("\"sep=,\": --decimal-comma needs a delimiter other than ','");
                        }
                        continue;
                    }
                }
                bool firstIsRow = false;
                if (const ReadStatus s = FirstLine(line, firstIsRow); s != ReadStatus::Ok) {
                    return s;
                }
                size_t from = piece.size() - rest.size();
                if (firstIsRow) {
                    --lines_;  // parsed again with the rows
                    from = static_cast<size_t>(line.data() - piece.data());
                }
                piece.erase(0, from);
                return Rows(std::move(piece));
            }
        }
    }

private:
    // The read ends with the row problems found, each at its line.
    ReadStatus BadRows() {
        problems_.Print(name_, messages_);
        return ReadStatus::BadRows;
    }

    // UTF-16 that stopped at a surrogate without its partner, which would
    // become bytes that are not UTF-8: a problem at its line.
    bool LoneSurrogate() {
        const Utf16Decoder* d = feeder_.Stopped();
        if (d != nullptr) {
            char unit[8];
            std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(d->LoneUnit()));
            problems_.Add(d->Line(), "half of a UTF-16 surrogate pair (" + std::string(unit) + ") at column " +
                                         std::to_string(d->Column()) + ", which is no character");
        }
        return d != nullptr;
    }

    // An input without rows is read: the output has only its header.
    ReadStatus NoRows() {
        messages_ += Said(name_ + ": no rows; the output has only its header");
        return ReadStatus::Ok;
    }

    ReadStatus Failed() {
        messages_ += Said("cannot read " + name_ + ": " + feeder_.Error());
        return ReadStatus::Failed;
    }

    ReadStatus FirstLine(std::string_view line, bool& isRow) {
        std::string problem;
        if (options_.delimiter != 0) {
            dialect_.delimiter = options_.delimiter;
        } else if (sep_ != 0) {
            dialect_.delimiter = sep_;
        } else if (!DetectDelimiter(line, options_.decimalComma, dialect_.delimiter, problem)) {
            return Usage(problem);
        }
        series_.delimiter = dialect_.delimiter;
        series_.decimalComma = dialect_.decimalComma;
        std::vector<std::string_view> fields;
        std::string unquoted;
        if (!dialect_.Split(line, fields, unquoted, &problem)) {
            problems_.Add(lines_, problem);
            return BadRows();
        }
        dialect_.fieldCount = fields.size();
        const Column date = ColumnOf(options_.dateColumn);
        const Column value = ColumnOf(options_.valueColumn);
        for (auto [option, column] :
             {std::make_pair("--date-column", &date), std::make_pair("--value-column", &value)}) {
            if (!column->byName && column->number > fields.size()) {
                return Usage(std::string(option) + " " + std::to_string(column->number) + ": the first line has only " +
                             std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
                             " separated by " + Named(dialect_.delimiter));
            }
        }
        if (date.byName || value.byName) {
            // Columns by name: the first line is the header.
            for (auto [column, index] :
                 {std::make_pair(&date, &dialect_.dateIndex), std::make_pair(&value, &dialect_.valueIndex)}) {
                if (!column->byName) {
                    *index = column->number - 1;
                    continue;
                }
                size_t matches = 0;
                for (size_t i = 0; i < fields.size(); ++i) {
                    if (SameIgnoringCase(fields[i], column->name)) {
                        *index = i;
                        ++matches;
                    }
                }
                if (matches != 1) {
                    std::string names;
                    for (const std::string_view f : fields) {
                        names += (names.empty() ? "" : ", ") + Quoted(f);
                    }
                    return Usage(std::string(matches == 0 ? "no column" : "more than one column") + " named " +
                                 Quoted(column->name) + " in the header (" + names + ")");
                }
            }
            if (dialect_.dateIndex == dialect_.valueIndex) {
                return Usage("the date and value columns are the same column");
            }
        } else {
            dialect_.dateIndex = date.number - 1;
            dialect_.valueIndex = value.number - 1;
            // The first line is a header when neither chosen field reads.
            double x;
            std::string scratch;
            const bool dateReads = dialect_.dates->Read(fields[dialect_.dateIndex], x) != DateRead::NotADate;
            const bool valueReads = dialect_.Value(fields[dialect_.valueIndex], scratch, x, nullptr);
            if (dateReads || valueReads) {
                isRow = true;
                return ReadStatus::Ok;
            }
        }
        if (!fields[dialect_.dateIndex].empty()) {
            series_.dateName = std::string(fields[dialect_.dateIndex]);
        }
        if (!fields[dialect_.valueIndex].empty()) {
            series_.valueName = std::string(fields[dialect_.valueIndex]);
        }
        return ReadStatus::Ok;
    }

    ReadStatus TooLong(size_t line) {
        problems_.Add(line, "a line longer than " + std::to_string(kLongestLine >> 20) + " MB");
        return BadRows();
    }

    ReadStatus Usage(const std::string& problem) {
        messages_ += name_ + ":" + std::to_string(lines_) + ": " + problem + "\n";
        return ReadStatus::Usage;
    }

    // Room for every row at once when the size is known, so that the arrays
    // never grow by copying. On 64-bit targets an upper bound, of which only
    // the pages written count; a 32-bit process has too little address space
    // for that, and reserves what the first block's rows promise.
    void Reserve(const Block& first) {
        if (sizeHint_ == 0 || sizeHint_ > std::numeric_limits<size_t>::max() / 8 || first.bytes == 0) {
            return;
        }
        size_t rows = static_cast<size_t>(sizeHint_ / 4 + 2);  // "1,2\n" is the shortest row
        size_t text = static_cast<size_t>(sizeHint_);
        if (sizeof(void*) < 8) {
            const double scale = static_cast<double>(sizeHint_) / static_cast<double>(first.bytes) * 1.1;
            rows = static_cast<size_t>(
                std::min(static_cast<double>(rows), scale * static_cast<double>(first.dates.size()) + 1024));
            text = static_cast<size_t>(
                std::min(static_cast<double>(text), scale * static_cast<double>(first.dateText.size()) + 16384));
        }
        try {
            ReserveBig(series_.dates, rows);
            ReserveBig(series_.values, rows);
            if (options_.texts == DateTexts::All) {
                ReserveBig(series_.dateLengths, rows);
                series_.dateText.reserve(text);
                PreferHugePages(series_.dateText.data(), series_.dateText.capacity());
            }
        } catch (const std::bad_alloc&) {
            series_.dates.shrink_to_fit();
            series_.values.shrink_to_fit();
            series_.dateLengths.shrink_to_fit();
            series_.dateText.shrink_to_fit();
        }
    }

    // A regular file read whole: past the piece in hand, every thread
    // reads parts of the file itself as well as parsing them, so that no
    // one thread copies every byte. Where it ends: `from`, and its size.
    bool SideBySide(int& fd, uint64_t& from, uint64_t& size) {
#ifndef _WIN32
        uint64_t at = 0;
        struct stat st;
        if (sink_ != nullptr || threads_ < 2 || !feeder_.Plain() || feeder_.Ended() || !input_.Positioned(fd, at) ||
            at < feeder_.Unhanded() || fstat(fd, &st) != 0 || st.st_size < 0) {
            return false;
        }
        from = at - feeder_.Unhanded();
        size = static_cast<uint64_t>(st.st_size);
        return size > from && (size - from) / block_ >= 4;
#else
        (void)fd;
        (void)from;
        (void)size;
        return false;
#endif
    }

    ReadStatus PartsSideBySide(std::string current, int fd, uint64_t from, uint64_t size) {
        struct Part {
            Block block;
            bool failed = false, tooLong = false;
            std::string error;
        };
        // Destroyed after `pending`, whose jobs it may still hold.
        WorkerPool pool(threads_);
        WorkerPool ahead(kAheadThreads);
        ahead_ = &ahead;
        struct Done {
            WorkerPool*& ahead;
            ~Done() { ahead = nullptr; }
        } done{ahead_};
        std::deque<std::future<Part>> pending;
        pending.push_back(pool.Submit([this, text = std::move(current)] {
            Part part;
            LineParser(dialect_, options_.texts, options_.readDates).Parse(text, part.block);
            return part;
        }));
        // Parts of block_ bytes, the last to the end of the file.
        const uint64_t parts = (size - from) / block_;
        for (uint64_t k = 0; k < parts; ++k) {
            const uint64_t a = from + k * block_;
            const uint64_t b = k + 1 < parts ? a + block_ : ~uint64_t{0};
            pending.push_back(pool.Submit([this, fd, a, b, k] {
                Part part;
                std::string_view text;
                FilePart file(fd, a, b, k == 0);
                part.failed = !file.Read(text, part.tooLong, part.error);
                if (!part.failed) {
                    LineParser(dialect_, options_.texts, options_.readDates).Parse(text, part.block);
                }
                return part;
            }));
            while (!pending.empty() && (k + 1 == parts || pending.size() > pool.Width())) {
                Part part = pending.front().get();
                pending.pop_front();
                if (part.failed) {
                    messages_ += Said("cannot read " + name_ + ": " + part.error);
                    return ReadStatus::Failed;
                }
                if (!Join(std::move(part.block))) {
                    return failed_ ? ReadStatus::Failed : ReadStatus::Stopped;
                }
                if (part.tooLong) {
                    return TooLong(lines_ + 1);
                }
            }
        }
        return Ended();
    }

    // The row arrays' pages made a little ahead of their rows, on threads
    // of their own (PartsSideBySide): a page's first touch is most of the
    // cost of filling an array, and would otherwise all fall on the thread
    // that joins the blocks.
    static constexpr unsigned kAheadThreads = 8;
    static constexpr size_t kLead = size_t{8} << 20, kStep = size_t{2} << 20;

    struct Made {
        const void* data = nullptr;
        size_t bytes = 0;
    };

    void MakeAhead(const void* data, size_t used, size_t room, Made& made) {
        if (made.data != data) {
            made = {data, used};
        }
        made.bytes = std::max(made.bytes, used);
        while (made.bytes < room && made.bytes < used + kLead) {
            const size_t step = std::min(kStep, room - made.bytes);
            const char* from = static_cast<const char*>(data) + made.bytes;
            ahead_->Submit([from, step] { MakePages(from, step); });
            made.bytes += step;
        }
    }

    void MakeAhead() {
        if (ahead_ == nullptr) {
            return;
        }
        MakeAhead(series_.dates.data(), series_.dates.size() * sizeof(double),
                  series_.dates.capacity() * sizeof(double), madeDates_);
        MakeAhead(series_.values.data(), series_.values.size() * sizeof(double),
                  series_.values.capacity() * sizeof(double), madeValues_);
        if (options_.texts == DateTexts::All) {
            MakeAhead(series_.dateText.data(), series_.dateText.size(), series_.dateText.capacity(), madeText_);
        }
    }

    ReadStatus Ended() {
        if (failed_) {
            return ReadStatus::Failed;
        }
        if (LoneSurrogate() || problems_.Count() > 0) {
            return BadRows();
        }
        return series_.size() == 0 && given_ == 0 ? NoRows() : ReadStatus::Ok;
    }

    ReadStatus Rows(std::string current) {
        int fd = -1;
        uint64_t from = 0, size = 0;
        if (SideBySide(fd, from, size)) {
            return PartsSideBySide(std::move(current), fd, from, size);
        }
        const auto parse = [this](std::string text) {
            Block block;
            LineParser(dialect_, options_.texts, options_.readDates).Parse(text, block);
            return block;
        };
        // Started once a second piece shows that there is more than one;
        // destroyed after `pending`, whose jobs it may still hold.
        std::optional<WorkerPool> pool;
        std::deque<std::future<Block>> pending;
        while (true) {
            std::string next;
            const LineFeeder::Got got = feeder_.Next(next);
            if (got == LineFeeder::Got::Failed) {
                return Failed();
            }
            const bool last = got != LineFeeder::Got::Piece;
            if (last && !pool) {
                if (!Join(parse(std::move(current)))) {  // small inputs need no thread
                    return failed_ ? ReadStatus::Failed : ReadStatus::Stopped;
                }
            } else {
                if (!pool) {
                    pool.emplace(threads_);
                }
                pending.push_back(
                    pool->Submit([parse, text = std::move(current)]() mutable { return parse(std::move(text)); }));
            }
            while (!pending.empty() && (last || pending.size() > pool->Width())) {
                if (!Join(pending.front().get())) {
                    return failed_ ? ReadStatus::Failed : ReadStatus::Stopped;
                }
                pending.pop_front();
            }
            if (got == LineFeeder::Got::TooLong) {
                return TooLong(lines_ + 1);
            }
            if (last) {
                break;
            }
            current = std::move(next);
        }
        return Ended();
    }

    // A block's rows as a series of their own, for the sink.
    bool Give(Block& block) {
        Series rows;
        rows.dates = std::move(block.dates);
        rows.values = std::move(block.values);
        if (!block.uniformTie) {
            rows.ties = std::move(block.ties);
        } else if (!block.ties.empty()) {
            rows.tie = block.ties[0];
        }
        rows.dateText = std::move(block.dateText);
        rows.dateLengths = std::move(block.dateLengths);
        KeepMonthEnds(block, 0, rows.Instants(), rows.monthEnds);
        for (const auto& [entry, line] : block.lineRuns) {
            rows.lineRuns.emplace_back(entry, lines_ + line);
        }
        lines_ += block.lines;
        const size_t first = given_;
        given_ += rows.size();
        return sink_->Take(rows, first);
    }

    bool Join(Block&& block) {
        if (failed_) {
            return false;
        }
        if (sink_ != nullptr) {
            problems_.Append(std::move(block.problems), lines_);
            if (problems_.Count() == 0) {
                return Give(block);
            }
            lines_ += block.lines;
            return true;
        }
        const size_t base = series_.size();
        if (block.dates.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - base) {
            messages_ += Said(name_ + ": more than 2147483647 rows, which the library takes at most");
            failed_ = true;
            return false;
        }
        problems_.Append(std::move(block.problems), lines_);
        if (problems_.Count() == 0) {
            if (!reserved_ && !block.dates.empty()) {
                Reserve(block);
                reserved_ = true;
            }
            for (const auto& [entry, line] : block.lineRuns) {
                if (series_.lineRuns.empty() ||
                    series_.lineRuns.back().second + (base + entry - series_.lineRuns.back().first) != lines_ + line) {
                    series_.lineRuns.emplace_back(base + entry, lines_ + line);
                }
            }
            series_.dates.insert(series_.dates.end(), block.dates.begin(), block.dates.end());
            series_.values.insert(series_.values.end(), block.values.begin(), block.values.end());
            JoinTies(block, base);
            series_.dateText.append(block.dateText);
            series_.dateLengths.insert(series_.dateLengths.end(), block.dateLengths.begin(), block.dateLengths.end());
            JoinMonthEnds(block, base);
            MakeAhead();
        }
        lines_ += block.lines;
        return true;
    }

    // Tie keys are kept a row only once the rows' keys differ or a stamp
    // has a fraction of a second.
    void JoinTies(const Block& block, size_t base) {
        if (block.ties.empty()) {
            return;
        }
        if (!tiesKept_) {
            if (block.uniformTie && (base == 0 || block.ties[0] == series_.tie)) {
                series_.tie = block.ties[0];
                return;
            }
            ReserveBig(series_.ties, series_.dates.capacity());
            series_.ties.assign(base, series_.tie);
            tiesKept_ = true;
        }
        series_.ties.insert(series_.ties.end(), block.ties.begin(), block.ties.end());
    }

    void JoinMonthEnds(Block& block, size_t base) { KeepMonthEnds(block, base, series_.Instants(), series_.monthEnds); }

    // The block's candidates into `kept`, by month: the one of the later
    // instant, or the later row of an equal one. Entries are `base` on.
    static void KeepMonthEnds(Block& block, size_t base, const RowInstants& rows, MonthEnds& kept) {
        for (Block::Candidate& c : block.candidates) {
            const size_t entry = base + c.entry;
            KeptDate& at = kept.Slot(c.month);
            if (at.entry == KeptDate::kNone || !rows.Before(entry, at.entry)) {
                at.entry = entry;
                at.text.assign(block.candidateText, c.offset, c.length);
            }
        }
    }

    LineFeeder feeder_;
    ByteSource& input_;
    size_t block_;
    uint64_t sizeHint_;
    const std::string& name_;
    const ReadOptions& options_;
    unsigned threads_;
    Series& series_;
    std::string& messages_;
    Dialect dialect_;
    size_t lines_ = 0;  // lines before the next block
    bool sepLookedFor_ = false;
    char sep_ = 0;  // the delimiter a "sep=" line gave, or 0
    RowProblems problems_;
    bool reserved_ = false;
    bool failed_ = false;
    bool tiesKept_ = false;
    RowSink* sink_ = nullptr;
    size_t given_ = 0;  // rows handed to the sink
    WorkerPool* ahead_ = nullptr;
    Made madeDates_, madeValues_, madeText_;
};

}  // namespace

bool FileSource::Read(char* into, size_t size, size_t& got, std::string& error) {
    got = std::fread(into, 1, size, file_);
    if (got < size && std::ferror(file_)) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool FileSource::Positioned(int& descriptor, uint64_t& offset) {
#ifndef _WIN32
    struct stat st;
    const int fd = fileno(file_);
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    const off_t at = ftello(file_);
    if (at < 0) {
        return false;
    }
    descriptor = fd;
    offset = static_cast<uint64_t>(at);
    return true;
#else
    (void)descriptor;
    (void)offset;
    return false;
#endif
}

bool MemorySource::Read(char* into, size_t size, size_t& got, std::string&) {
    got = std::min(size, rest_.size());
    std::memcpy(into, rest_.data(), got);
    rest_.remove_prefix(got);
    return true;
}

size_t Series::LineOf(size_t entry) const {
    auto run = std::upper_bound(lineRuns.begin(), lineRuns.end(), entry,
                                [](size_t e, const std::pair<size_t, size_t>& r) { return e < r.first; });
    --run;
    return run->second + (entry - run->first);
}

std::string_view Series::MonthEndText(size_t entry, double serial) const {
    const KeptDate* kept = monthEnds.Find(MonthNumber(serial));
    return kept != nullptr && kept->entry == entry ? std::string_view(kept->text) : std::string_view();
}

KeptDate& MonthEnds::Slot(int64_t month) {
    if (slots_.empty()) {
        first_ = month;
        slots_.resize(1);
    }
    const auto size = static_cast<int64_t>(slots_.size());
    if (month < first_) {
        if (first_ + size - month > kMostSlots) {
            return others_[month];
        }
        // Room for as many again before, so that growing costs a copy a slot.
        const int64_t from = std::max(std::min(month, first_ - size), first_ + size - kMostSlots);
        std::vector<KeptDate> grown(static_cast<size_t>(first_ - from + size));
        std::move(slots_.begin(), slots_.end(), grown.begin() + (first_ - from));
        slots_ = std::move(grown);
        first_ = from;
    } else if (month - first_ >= size) {
        if (month - first_ >= kMostSlots) {
            return others_[month];
        }
        slots_.resize(static_cast<size_t>(std::max(month - first_ + 1, std::min(2 * size, kMostSlots))));
    }
    return slots_[static_cast<size_t>(month - first_)];
}

const KeptDate* MonthEnds::Find(int64_t month) const {
    if (month >= first_ && month - first_ < static_cast<int64_t>(slots_.size())) {
        const KeptDate& k = slots_[static_cast<size_t>(month - first_)];
        return k.entry != KeptDate::kNone ? &k : nullptr;
    }
    const auto other = others_.find(month);
    return other != others_.end() ? &other->second : nullptr;
}

ReadStatus ReadSeries(ByteSource& input, uint64_t sizeHint, const std::string& inputName, const ReadOptions& options,
                      const ReadTuning& tuning, Series& series, std::string& messages, RowSink* sink) {
    return SeriesReader(input, sizeHint, inputName, options, tuning, series, messages, sink).Read();
}

bool DelimiterOf(std::string_view text, char& delimiter, std::string& error) {
    if (text == "tab" || text == "\\t") {
        text = "\t";
    }
    if (text.size() != 1) {
        error = "--delimiter: " + Quoted(text) + " is " + std::to_string(text.size()) +
                " bytes; the delimiter is one byte, such as ; or | (tab: \"tab\")";
        return false;
    }
    if (text[0] == '"' || text[0] == '\r' || text[0] == '\n' || text[0] == ' ' || text[0] == 0) {
        error = "--delimiter: " + Quoted(text) + " cannot be the delimiter: a quote, a space or a line end";
        return false;
    }
    delimiter = text[0];
    return true;
}

bool CheckReadOptions(const ReadOptions& options, std::string& error) {
    const Column date = ColumnOf(options.dateColumn);
    const Column value = ColumnOf(options.valueColumn);
    for (auto [name, column, selector] : {std::make_tuple("--date-column", &date, &options.dateColumn),
                                          std::make_tuple("--value-column", &value, &options.valueColumn)}) {
        if (column->byName && column->name.empty()) {
            error = std::string(name) + ": empty";
            return false;
        }
        if (!column->byName && (column->number == 0 || column->number > 1'000'000)) {
            error = std::string(name) + ": column numbers start at 1 (and stop at 1000000), not " + *selector;
            return false;
        }
    }
    if (!date.byName && !value.byName && date.number == value.number) {
        error = "--date-column and --value-column name the same column";
        return false;
    }
    if (options.decimalComma && options.delimiter == ',') {
        error = "--decimal-comma needs a delimiter other than ','";
        return false;
    }
    return true;
}

}  // namespace ombrisk_cli
