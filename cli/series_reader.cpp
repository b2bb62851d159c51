#include "series_reader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "serial_date.h"

namespace ombrisk_cli {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// Splits one CSV line into fields, reusing `fields` and `unquoted` so that a
// row costs no allocation once they have grown. Quoted fields may hold commas
// and doubled quotes.
void SplitFields(std::string_view line, std::vector<std::string_view>& fields, std::string& unquoted) {
    fields.clear();
    unquoted.clear();
    // Quoted fields are copied into `unquoted`; reserve so that views stay valid.
    unquoted.reserve(line.size());
    size_t pos = 0;
    while (true) {
        size_t end = pos;
        while (end < line.size() && (line[end] == ' ' || line[end] == '\t')) {
            ++end;
        }
        if (end < line.size() && line[end] == '"') {
            const size_t start = unquoted.size();
            size_t i = end + 1;
            while (i < line.size()) {
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        unquoted.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                unquoted.push_back(line[i++]);
            }
            fields.push_back(std::string_view(unquoted).substr(start));
            const size_t comma = line.find(',', i);
            if (comma == std::string_view::npos) {
                return;
            }
            pos = comma + 1;
            continue;
        }
        const size_t comma = line.find(',', pos);
        fields.push_back(Trim(line.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos)));
        if (comma == std::string_view::npos) {
            return;
        }
        pos = comma + 1;
    }
}

bool ParseValue(std::string_view text, double& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') {
        ++first;
    }
    const auto [end, ec] = std::from_chars(first, last, value);
    return first != last && end == last && (ec == std::errc() || ec == std::errc::result_out_of_range);
}

// 1-based column number, or 0 when the selector is a name.
size_t ColumnNumber(const std::string& selector) {
    size_t n = 0;
    const auto [end, ec] = std::from_chars(selector.data(), selector.data() + selector.size(), n);
    return ec == std::errc() && end == selector.data() + selector.size() ? n : 0;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

class Reader {
public:
    Reader(const std::string& name, const Column& date, const Column& value, Series& series, std::string& error)
        : name_(name), series_(series), error_(error), dateSelector_(date.selector), valueSelector_(value.selector) {
        dateIndex_ = ColumnNumber(date.selector);
        valueIndex_ = ColumnNumber(value.selector);
        namedColumns_ = dateIndex_ == 0 || valueIndex_ == 0;
    }

    bool Line(std::string_view line) {
        ++lineNumber_;
        if (Trim(line).empty()) {
            return true;
        }
        SplitFields(line, fields_, unquoted_);
        if (!sawFirstRow_) {
            sawFirstRow_ = true;
            if (namedColumns_) {
                return FindNamedColumns();
            }
            if (IsHeader()) {
                return true;
            }
        }
        if (dateIndex_ > fields_.size() || valueIndex_ > fields_.size()) {
            return Fail("expected at least " + std::to_string(std::max(dateIndex_, valueIndex_)) + " columns, found " +
                        std::to_string(fields_.size()));
        }
        const std::string_view dateText = fields_[dateIndex_ - 1];
        if (dateText.size() > UINT8_MAX) {
            return Fail("cannot read date \"" + std::string(dateText.substr(0, 40)) + "...\"");
        }
        double serial = 0.0;
        switch (ParseDate(dateText, serial)) {
            case DateParse::Ok:
                break;
            case DateParse::BeforeReform:
                return Fail("date \"" + std::string(dateText) +
                            "\" is before 15 October 1582; give such dates as serial day numbers "
                            "(the library reads them in the Julian calendar)");
            default:
                return Fail("cannot read date \"" + std::string(dateText) + "\"");
        }
        const std::string_view valueText = fields_[valueIndex_ - 1];
        double value = 0.0;
        if (!ParseValue(valueText, value)) {
            return Fail("cannot read value \"" + std::string(valueText) + "\"");
        }
        const size_t entry = series_.dates.size();
        if (series_.lineRuns.empty() ||
            series_.lineRuns.back().second + (entry - series_.lineRuns.back().first) != lineNumber_) {
            series_.lineRuns.emplace_back(entry, lineNumber_);
        }
        series_.dates.push_back(serial);
        series_.values.push_back(value);
        series_.dateText.append(dateText);
        series_.dateLengths.push_back(static_cast<uint8_t>(dateText.size()));
        return true;
    }

    bool Finish() {
        if (namedColumns_ && !sawFirstRow_) {
            return Fail("no header row to find the columns by name in");
        }
        return true;
    }

private:
    bool Fail(const std::string& message) {
        error_ = name_ + ":" + std::to_string(lineNumber_) + ": " + message;
        return false;
    }

    // The first row is a header when neither of its chosen fields reads.
    bool IsHeader() const {
        double x;
        const bool dateReads = dateIndex_ <= fields_.size() && ParseDate(fields_[dateIndex_ - 1], x) != DateParse::NotADate;
        const bool valueReads = valueIndex_ <= fields_.size() && ParseValue(fields_[valueIndex_ - 1], x);
        return !dateReads && !valueReads;
    }

    bool FindNamedColumns() {
        for (auto [index, selector] : {std::pair<size_t*, const std::string*>{&dateIndex_, &dateSelector_},
                                   std::pair<size_t*, const std::string*>{&valueIndex_, &valueSelector_}}) {
            if (*index != 0) {
                continue;
            }
            for (size_t i = 0; i < fields_.size() && *index == 0; ++i) {
                if (EqualNoCase(fields_[i], *selector)) {
                    *index = i + 1;
                }
            }
            if (*index == 0) {
                return Fail("no column named \"" + *selector + "\" in the header");
            }
        }
        return true;
    }

    const std::string& name_;
    Series& series_;
    std::string& error_;
    const std::string& dateSelector_;
    const std::string& valueSelector_;
    size_t dateIndex_ = 0;
    size_t valueIndex_ = 0;
    bool namedColumns_ = false;
    bool sawFirstRow_ = false;
    size_t lineNumber_ = 0;
    std::vector<std::string_view> fields_;
    std::string unquoted_;
};

// Lines in the rest of a seekable input: enough room for every row at once,
// so that the arrays never grow by copying.
size_t CountLines(std::FILE* input) {
    const long start = std::ftell(input);
    if (start < 0) {
        return 0;
    }
    std::vector<char> block(1 << 20);
    size_t lines = 1;
    size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), input)) > 0) {
        for (const char* p = block.data(); (p = static_cast<const char*>(std::memchr(p, '\n', block.data() + got - p)));
             ++p) {
            ++lines;
        }
    }
    std::clearerr(input);
    return std::fseek(input, start, SEEK_SET) == 0 ? lines : 0;
}

}  // namespace

size_t Series::LineOf(size_t entry) const {
    auto run = std::upper_bound(lineRuns.begin(), lineRuns.end(), entry,
                                [](size_t e, const std::pair<size_t, size_t>& r) { return e < r.first; });
    --run;
    return run->second + (entry - run->first);
}

bool ReadSeries(std::FILE* input, const std::string& inputName, const Column& dateColumn,
                const Column& valueColumn, Series& series, std::string& error) {
    Reader reader(inputName, dateColumn, valueColumn, series, error);
    if (const size_t lines = CountLines(input); lines > 0) {
        series.dates.reserve(lines);
        series.values.reserve(lines);
        series.dateLengths.reserve(lines);
    }
    // Reads in large blocks; a line that runs past a block is carried over.
    std::vector<char> block(1 << 20);
    std::string carry;
    size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), input)) > 0) {
        std::string_view text(block.data(), got);
        size_t newline;
        while ((newline = text.find('\n')) != std::string_view::npos) {
            bool ok;
            if (!carry.empty()) {
                carry.append(text.substr(0, newline));
                ok = reader.Line(carry);
                carry.clear();
            } else {
                ok = reader.Line(text.substr(0, newline));
            }
            if (!ok) {
                return false;
            }
            text.remove_prefix(newline + 1);
        }
        carry.append(text);
    }
    if (std::ferror(input)) {
        error = inputName + ": read error: " + std::strerror(errno);
        return false;
    }
    if (!carry.empty() && !reader.Line(carry)) {
        return false;
    }
    return reader.Finish();
}

}  // namespace ombrisk_cli
