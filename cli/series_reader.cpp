#include "series_reader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <new>
#include <thread>
#include <tuple>

#include "decimal.h"
#include "diagnostics.h"

namespace ombrisk_cli {

namespace {

// Input is read in blocks of whole lines, parsed by a few threads at once
// and joined in order.
constexpr size_t kBlock = 1 << 20;
// No row of a date and a value comes near this; a longer line is refused
// rather than held in memory whole.
constexpr size_t kLongestLine = 64 << 20;

std::string Named(char delimiter) {
    switch (delimiter) {
        case '\t': return "tab";
        case ',': return "','";
        case ';': return "';'";
        default: return Quoted(std::string_view(&delimiter, 1));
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

class Dialect {
public:
    char delimiter = ',';
    bool decimalComma = false;
    const DateFormat* dates = nullptr;
    size_t dateIndex = 0;   // 0-based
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
    // quote only spaces may come before the delimiter. False, with `problem`,
    // for a line that breaks that.
    bool Split(std::string_view line, std::vector<std::string_view>& fields, std::string& unquoted,
               std::string& problem) const {
        fields.clear();
        if (std::memchr(line.data(), '"', line.size()) == nullptr) {
            size_t pos = 0;
            while (true) {
                const size_t end = line.find(delimiter, pos);
                fields.push_back(Trim(line.substr(pos, end == std::string_view::npos ? end : end - pos)));
                if (end == std::string_view::npos) {
                    return true;
                }
                pos = end + 1;
            }
        }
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
                    problem = "field " + std::to_string(fields.size() + 1) + ": a quote that is not closed on the line";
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
                    problem = "field " + std::to_string(fields.size()) + ": text after the closing quote: " +
                              Quoted(line.substr(i, end == std::string_view::npos ? end : end - i));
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

    // Reads a value field; false with `problem`.
    bool Value(const std::string_view text, std::string& scratch, double& value, std::string& problem) const {
        std::string_view number = text;
        if (decimalComma) {
            if (text.find('.') != std::string_view::npos) {
                problem = "value " + Quoted(text) + " has a '.', which --decimal-comma does not read";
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
                problem = "value " + Quoted(text) + " is beyond the range of a double";
                return false;
            case NumberRead::NotANumber:
                break;
        }
        problem = "cannot read value " + Quoted(text);
        if (!decimalComma && text.find(',') != std::string_view::npos) {
            problem += "; for a decimal comma give --decimal-comma";
        }
        return false;
    }
};

// Rows from a run of whole lines.
struct Block {
    std::vector<double> dates;
    std::vector<double> values;
    std::string dateText;
    std::vector<uint8_t> dateLengths;
    std::vector<std::pair<size_t, size_t>> lineRuns;  // lines counted from 1 in the block
    size_t lines = 0;
    RowProblems problems;
};

class LineParser {
public:
    explicit LineParser(const Dialect& dialect) : d_(dialect) {}

    void Parse(std::string_view text, Block& block) {
        const bool hasNul = std::memchr(text.data(), 0, text.size()) != nullptr;
        std::string_view line;
        while (NextLine(text, line)) {
            ++block.lines;
            if (hasNul) {
                if (const void* nul = std::memchr(line.data(), 0, line.size()); nul != nullptr) {
                    block.problems.Add(block.lines,
                                       "a NUL byte at column " +
                                           std::to_string(static_cast<const char*>(nul) - line.data() + 1));
                    continue;
                }
            }
            if (d_.Trim(line).empty()) {
                continue;
            }
            std::string problem;
            if (!Row(line, block, problem)) {
                block.problems.Add(block.lines, problem);
            }
        }
    }

private:
    bool Row(std::string_view line, Block& block, std::string& problem) {
        if (!d_.Split(line, fields_, unquoted_, problem)) {
            return false;
        }
        const size_t needed = std::max(d_.dateIndex, d_.valueIndex) + 1;
        if (fields_.size() > d_.fieldCount || fields_.size() < needed) {
            problem = std::to_string(fields_.size()) + (fields_.size() == 1 ? " field" : " fields") +
                      " separated by " + Named(d_.delimiter) + ", where the first line has " +
                      std::to_string(d_.fieldCount) +
                      (fields_.size() > d_.fieldCount ? "" : " and column " + std::to_string(needed) + " is read");
            return false;
        }
        const std::string_view dateText = fields_[d_.dateIndex];
        double serial = 0.0;
        const DateRead date = d_.dates->Read(dateText, serial);
        if (date != DateRead::Ok) {
            problem = "cannot read date " + Quoted(dateText) + ": " + d_.dates->Problem(date);
            return false;
        }
        if (dateText.size() > UINT8_MAX) {
            problem = "date " + Quoted(dateText) + " is longer than 255 bytes";
            return false;
        }
        double value = 0.0;
        if (!d_.Value(fields_[d_.valueIndex], scratch_, value, problem)) {
            return false;
        }
        const size_t entry = block.dates.size();
        if (block.lineRuns.empty() || block.lineRuns.back().second + (entry - block.lineRuns.back().first) != block.lines) {
            block.lineRuns.emplace_back(entry, block.lines);
        }
        block.dates.push_back(serial);
        block.values.push_back(value);
        block.dateText.append(dateText);
        block.dateLengths.push_back(static_cast<uint8_t>(dateText.size()));
        return true;
    }

    const Dialect& d_;
    std::vector<std::string_view> fields_;
    std::string unquoted_;
    std::string scratch_;
};

bool EqualNoCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

// 1-based column number, or 0 when the selector is a name.
size_t ColumnNumber(const std::string& selector, bool& isNumber) {
    size_t n = 0;
    const auto [end, ec] = std::from_chars(selector.data(), selector.data() + selector.size(), n);
    isNumber = !selector.empty() && end == selector.data() + selector.size() &&
               (ec == std::errc() || ec == std::errc::result_out_of_range);
    return isNumber && ec == std::errc() ? n : 0;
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
        problem = "the first line holds more than one of ',', ';' and tab outside quotes; give the delimiter "
                  "with --delimiter";
        return false;
    }
    return true;
}

class SeriesReader {
public:
    SeriesReader(std::FILE* input, uint64_t sizeHint, const std::string& name, const ReadOptions& options,
                 Series& series)
        : input_(input), sizeHint_(sizeHint), name_(name), options_(options), series_(series) {
        dialect_.decimalComma = options.decimalComma;
        dialect_.dates = &options.dates;
    }

    ReadStatus Read() {
        std::string chunk;
        bool end = false;
        std::string_view line;
        size_t consumed = 0;  // bytes of `chunk` before the first row
        // Up to and including the first line that is not blank.
        while (true) {
            if (!end && !Fill(chunk, end)) {
                return ReadStatus::Failed;
            }
            if (lines_ == 0 && chunk.compare(0, 3, "\xEF\xBB\xBF") == 0) {
                consumed = 3;  // a UTF-8 byte order mark
            }
            std::string_view rest = std::string_view(chunk).substr(consumed);
            bool found = false;
            while (CompleteLine(rest, end) && NextLine(rest, line)) {
                ++lines_;
                consumed = chunk.size() - rest.size();
                if (!dialect_.Trim(line).empty()) {
                    found = true;
                    break;
                }
            }
            if (found || end) {
                break;
            }
            if (rest.size() > kLongestLine) {
                return TooLong(lines_ + 1);
            }
        }
        if (lines_ == 0 || dialect_.Trim(line).empty()) {
            Say(name_ + ": no rows; the output has only its header");
            return ReadStatus::Ok;
        }
        if (const void* nul = std::memchr(line.data(), 0, line.size()); nul != nullptr) {
            problems_.Add(lines_, "a NUL byte at column " +
                                      std::to_string(static_cast<const char*>(nul) - line.data() + 1));
            problems_.Print(name_);
            return ReadStatus::BadRows;
        }
        bool firstIsRow = false;
        if (const ReadStatus s = FirstLine(line, firstIsRow); s != ReadStatus::Ok) {
            return s;
        }
        if (firstIsRow) {
            --lines_;  // parsed again with the rows
            consumed = static_cast<size_t>(line.data() - chunk.data());
        }
        chunk.erase(0, consumed);
        Reserve();
        return Rows(std::move(chunk), end);
    }

private:
    // Appends up to a block of input to `chunk`.
    bool Fill(std::string& chunk, bool& end) {
        const size_t old = chunk.size();
        chunk.resize(old + kBlock);
        const size_t got = std::fread(&chunk[old], 1, kBlock, input_);
        chunk.resize(old + got);
        if (got < kBlock) {
            if (std::ferror(input_)) {
                Say("cannot read " + name_ + ": " + std::strerror(errno));
                return false;
            }
            end = true;
        }
        return true;
    }

    // Whether `rest` starts with a line whose end is known.
    static bool CompleteLine(std::string_view rest, bool end) {
        if (end) {
            return !rest.empty();
        }
        const void* lf = std::memchr(rest.data(), '\n', rest.size());
        const size_t length = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - rest.data()) : rest.size();
        const void* cr = std::memchr(rest.data(), '\r', length);
        const size_t stop = cr != nullptr ? static_cast<size_t>(static_cast<const char*>(cr) - rest.data()) : length;
        return stop + 1 < rest.size();
    }

    ReadStatus FirstLine(std::string_view line, bool& isRow) {
        std::string problem;
        if (options_.delimiter != 0) {
            dialect_.delimiter = options_.delimiter;
        } else if (!DetectDelimiter(line, options_.decimalComma, dialect_.delimiter, problem)) {
            return Usage(problem);
        }
        std::vector<std::string_view> fields;
        std::string unquoted;
        if (!dialect_.Split(line, fields, unquoted, problem)) {
            problems_.Add(lines_, problem);
            problems_.Print(name_);
            return ReadStatus::BadRows;
        }
        dialect_.fieldCount = fields.size();
        bool dateIsNumber, valueIsNumber;
        const size_t dateNumber = ColumnNumber(options_.dateColumn, dateIsNumber);
        const size_t valueNumber = ColumnNumber(options_.valueColumn, valueIsNumber);
        if (!dateIsNumber || !valueIsNumber) {
            // Columns by name: the first line is the header.
            for (auto [selector, isNumber, number, index] :
                 {std::make_tuple(&options_.dateColumn, dateIsNumber, dateNumber, &dialect_.dateIndex),
                  std::make_tuple(&options_.valueColumn, valueIsNumber, valueNumber, &dialect_.valueIndex)}) {
                if (isNumber) {
                    *index = number - 1;
                    continue;
                }
                size_t matches = 0;
                for (size_t i = 0; i < fields.size(); ++i) {
                    if (EqualNoCase(fields[i], *selector)) {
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
                                 Quoted(*selector) + " in the header (" + names + ")");
                }
            }
            if (dialect_.dateIndex == dialect_.valueIndex) {
                return Usage("the date and value columns are the same column");
            }
        } else {
            dialect_.dateIndex = dateNumber - 1;
            dialect_.valueIndex = valueNumber - 1;
            // The first line is a header when neither chosen field reads.
            double x;
            std::string scratch, ignored;
            const bool dateReads = dialect_.dateIndex < fields.size() &&
                                   dialect_.dates->Read(fields[dialect_.dateIndex], x) != DateRead::NotADate;
            const bool valueReads =
                dialect_.valueIndex < fields.size() && dialect_.Value(fields[dialect_.valueIndex], scratch, x, ignored);
            if (dateReads || valueReads) {
                isRow = true;
                return ReadStatus::Ok;
            }
        }
        if (dialect_.dateIndex < fields.size() && !fields[dialect_.dateIndex].empty()) {
            series_.dateName = std::string(fields[dialect_.dateIndex]);
        }
        if (dialect_.valueIndex < fields.size() && !fields[dialect_.valueIndex].empty()) {
            series_.valueName = std::string(fields[dialect_.valueIndex]);
        }
        return ReadStatus::Ok;
    }

    ReadStatus TooLong(size_t line) {
        problems_.Add(line, "a line longer than " + std::to_string(kLongestLine >> 20) + " MB");
        problems_.Print(name_);
        return ReadStatus::BadRows;
    }

    ReadStatus Usage(const std::string& problem) {
        std::fputs((name_ + ":" + std::to_string(lines_) + ": " + problem + "\n").c_str(), stderr);
        return ReadStatus::Usage;
    }

    // Room for every row at once when the size is known, so that the arrays
    // never grow by copying; only the pages written count.
    void Reserve() {
        if (sizeHint_ == 0 || sizeHint_ > std::numeric_limits<size_t>::max() / 8) {
            return;
        }
        const auto rows = static_cast<size_t>(sizeHint_ / 4 + 2);  // "1,2\n" is the shortest row
        try {
            series_.dates.reserve(rows);
            series_.values.reserve(rows);
            series_.dateLengths.reserve(rows);
            series_.dateText.reserve(static_cast<size_t>(sizeHint_));
        } catch (const std::bad_alloc&) {
            series_.dates.shrink_to_fit();
            series_.values.shrink_to_fit();
            series_.dateLengths.shrink_to_fit();
            series_.dateText.shrink_to_fit();
        }
    }

    ReadStatus Rows(std::string chunk, bool end) {
        const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
        std::deque<std::future<Block>> pending;
        const auto parse = [this](std::string text) {
            Block block;
            LineParser(dialect_).Parse(text, block);
            return block;
        };
        while (true) {
            if (end) {
                if (pending.empty()) {
                    if (!Join(parse(std::move(chunk)))) {  // small inputs need no thread
                        return ReadStatus::Failed;
                    }
                } else {
                    pending.push_back(std::async(std::launch::async, parse, std::move(chunk)));
                }
                break;
            }
            // Cut after the last line end whose line is known to be complete.
            size_t cut = chunk.find_last_of('\n');
            if (cut == std::string::npos) {
                cut = chunk.size() >= 2 ? chunk.find_last_of('\r', chunk.size() - 2) : std::string::npos;
            }
            if (cut == std::string::npos && chunk.size() > kLongestLine) {
                for (auto& p : pending) {
                    Join(p.get());
                }
                return TooLong(lines_ + 1);
            }
            std::string rest;
            if (cut != std::string::npos) {
                rest.reserve(kBlock + chunk.size() - cut);
                rest.assign(chunk, cut + 1, std::string::npos);
                chunk.resize(cut + 1);
                pending.push_back(std::async(std::launch::async, parse, std::move(chunk)));
                chunk = std::move(rest);
            }
            while (pending.size() > threads) {
                if (!Join(pending.front().get())) {
                    return ReadStatus::Failed;
                }
                pending.pop_front();
            }
            if (!Fill(chunk, end)) {
                return ReadStatus::Failed;
            }
        }
        for (auto& p : pending) {
            if (!Join(p.get())) {
                return ReadStatus::Failed;
            }
        }
        if (problems_.Count() > 0) {
            problems_.Print(name_);
            return ReadStatus::BadRows;
        }
        if (series_.size() == 0) {
            Say(name_ + ": no rows; the output has only its header");
        }
        return ReadStatus::Ok;
    }

    bool Join(Block&& block) {
        const size_t base = series_.size();
        if (block.dates.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - base) {
            Say(name_ + ": more than 2147483647 rows, which the library takes at most");
            return false;
        }
        problems_.Append(std::move(block.problems), lines_);
        if (problems_.Count() == 0) {
            for (const auto& [entry, line] : block.lineRuns) {
                if (series_.lineRuns.empty() ||
                    series_.lineRuns.back().second + (base + entry - series_.lineRuns.back().first) != lines_ + line) {
                    series_.lineRuns.emplace_back(base + entry, lines_ + line);
                }
            }
            series_.dates.insert(series_.dates.end(), block.dates.begin(), block.dates.end());
            series_.values.insert(series_.values.end(), block.values.begin(), block.values.end());
            series_.dateText.append(block.dateText);
            series_.dateLengths.insert(series_.dateLengths.end(), block.dateLengths.begin(), block.dateLengths.end());
        }
        lines_ += block.lines;
        return true;
    }

    std::FILE* input_;
    uint64_t sizeHint_;
    const std::string& name_;
    const ReadOptions& options_;
    Series& series_;
    Dialect dialect_;
    size_t lines_ = 0;  // lines before the next block
    RowProblems problems_;
};

}  // namespace

size_t Series::LineOf(size_t entry) const {
    auto run = std::upper_bound(lineRuns.begin(), lineRuns.end(), entry,
                                [](size_t e, const std::pair<size_t, size_t>& r) { return e < r.first; });
    --run;
    return run->second + (entry - run->first);
}

ReadStatus ReadSeries(std::FILE* input, uint64_t sizeHint, const std::string& inputName, const ReadOptions& options,
                      Series& series) {
    return SeriesReader(input, sizeHint, inputName, options, series).Read();
}

bool DelimiterOf(std::string_view text, char& delimiter, std::string& error) {
    if (text == "tab" || text == "\\t") {
        text = "\t";
    }
    if (text.size() != 1 || text[0] == '"' || text[0] == '\r' || text[0] == '\n' || text[0] == ' ' || text[0] == 0) {
        error = "--delimiter: " + Quoted(text) + " is not one character other than a quote, a space or a line end "
                "(tab: \"tab\")";
        return false;
    }
    delimiter = text[0];
    return true;
}

bool CheckReadOptions(const ReadOptions& options, std::string& error) {
    bool dateIsNumber, valueIsNumber;
    const size_t date = ColumnNumber(options.dateColumn, dateIsNumber);
    const size_t value = ColumnNumber(options.valueColumn, valueIsNumber);
    for (auto [name, isNumber, number, selector] :
         {std::make_tuple("--date-column", dateIsNumber, date, &options.dateColumn),
          std::make_tuple("--value-column", valueIsNumber, value, &options.valueColumn)}) {
        if (selector->empty()) {
            error = std::string(name) + ": empty";
            return false;
        }
        if (isNumber && (number == 0 || number > 1'000'000)) {
            error = std::string(name) + ": column numbers start at 1 (and stop at 1000000), not " + *selector;
            return false;
        }
    }
    if (dateIsNumber && valueIsNumber && date == value) {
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
