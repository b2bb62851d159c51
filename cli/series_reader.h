// Reads a dated series from CSV text: the encoding (UTF-8, or UTF-16 with a
// byte order mark), the dialect (line ends, quotes, the delimiter, the
// decimal comma), the header rule and the choice of columns.
#ifndef OMBRISK_CLI_SERIES_READER_H
#define OMBRISK_CLI_SERIES_READER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "row_order.h"
#include "serial_date.h"

namespace ombrisk_cli {

// A date text kept for an entry.
struct KeptDate {
    static constexpr size_t kNone = ~size_t{0};
    size_t entry = kNone;
    std::string text;
};

// Kept dates by month number: the months seen so far in one array, which
// grows both ways (a few thousand years of months is small), and months far
// from them in a map.
class MonthEnds {
public:
    // The month's slot, with entry kNone when new.
    KeptDate& Slot(int64_t month);
    const KeptDate* Find(int64_t month) const;
    template <class Visit>
    void ForEach(Visit visit) {
        for (size_t k = 0; k < slots_.size(); ++k) {
            if (slots_[k].entry != KeptDate::kNone) {
                visit(first_ + static_cast<int64_t>(k), slots_[k]);
            }
        }
        for (auto& [month, kept] : others_) {
            visit(month, kept);
        }
    }

private:
    static constexpr int64_t kMostSlots = int64_t{1} << 20;
    int64_t first_ = 0;
    std::vector<KeptDate> slots_;
    std::unordered_map<int64_t, KeptDate> others_;
};

struct Series {
    // The serials the library keys the rows by (DateFormat::Read), in file order.
    std::vector<double> dates;
    std::vector<double> values;
    // Each row's tie key (serial_date.h), which orders rows of equal
    // serials; empty when every row has `tie`.
    std::vector<uint32_t> ties;
    uint32_t tie = kWholeSecondTie;
    // The dates as the input gave them, one after the other, and their
    // lengths (DateTexts::All).
    std::string dateText;
    std::vector<uint8_t> dateLengths;
    // DateTexts::MonthEnds: by month (year * 12 + month - 1), the row that
    // is last in date order and its date as given.
    MonthEnds monthEnds;
    // (entry, line): from that entry on, entries are on consecutive lines.
    std::vector<std::pair<size_t, size_t>> lineRuns;
    // The chosen columns' names in the header, or these when there is none.
    std::string dateName = "date";
    std::string valueName = "value";
    // How the input was written, for output in the same dialect.
    char delimiter = ',';
    bool decimalComma = false;
    bool byteOrderMark = false;

    size_t size() const { return values.size(); }
    size_t LineOf(size_t entry) const;
    RowInstants Instants() const { return {dates.data(), ties.empty() ? nullptr : ties.data(), tie, size()}; }
    // The date text of an entry, with this serial, that is last of its
    // month in date order (MonthEnds).
    std::string_view MonthEndText(size_t entry, double serial) const;
};

// Which dates are kept as text: every row's, those that can end a period in
// date order (the last row of each calendar month), or none.
enum class DateTexts { All, MonthEnds, None };

struct ReadOptions {
    // A column by its 1-based number, or by its name in the header row
    // ("name:2020" for a name made of digits).
    std::string dateColumn = "1";
    std::string valueColumn = "2";
    DateFormat dates;
    char delimiter = 0;  // 0: taken from the first line
    bool decimalComma = false;
    DateTexts texts = DateTexts::All;
    // False: the date fields are taken as text only, for a second read of
    // rows whose dates were read the first time (every serial is then 0).
    bool readDates = true;
};

// How the input is cut up and parsed: the same rows and messages come out
// whatever these are.
struct ReadTuning {
    size_t block = 1 << 20;  // bytes read at a time
    unsigned threads = 0;    // that parse blocks of lines; 0: DefaultThreads()
};

// Checks what can be checked before the input is seen: false with `error`
// for a usage error.
bool CheckReadOptions(const ReadOptions& options, std::string& error);

// The --delimiter argument as a character: one byte, or "tab" / "\t".
bool DelimiterOf(std::string_view text, char& delimiter, std::string& error);

// Where the bytes come from. Read gives fewer than `size` bytes only at the
// end of the input; false, with `error`, when it cannot read.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual bool Read(char* into, size_t size, size_t& got, std::string& error) = 0;
    // A regular file's descriptor and the offset in it of the next byte
    // Read gives, for a read of its parts side by side; false if none.
    virtual bool Positioned(int& descriptor, uint64_t& offset) {
        (void)descriptor;
        (void)offset;
        return false;
    }
};

class FileSource final : public ByteSource {
public:
    FileSource(std::FILE* file, std::string name) : file_(file), name_(std::move(name)) {}
    bool Read(char* into, size_t size, size_t& got, std::string& error) override;
    bool Positioned(int& descriptor, uint64_t& offset) override;

private:
    std::FILE* file_;
    std::string name_;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : rest_(bytes) {}
    bool Read(char* into, size_t size, size_t& got, std::string& error) override;

private:
    std::string_view rest_;
};

enum class ReadStatus {
    Ok,
    BadRows,  // reported as FILE:LINE: ...
    Usage,    // the options do not fit the input (a column name it lacks)
    Failed,   // the input cannot be read at all
    Stopped,  // the sink took no more rows
};

// Takes the rows a block at a time, in file order, as they are read: `rows`
// holds that block's rows only (its line runs counted in the whole input),
// `first` is the number of rows before them. False stops the reading.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual bool Take(Series& rows, size_t first) = 0;
};

// Reads the whole input, `sizeHint` bytes long if known (else 0). Every
// problem, and the warning for an input without rows, is appended to
// `messages` as lines to print on standard error. With a `sink`, the rows
// go to it and `series` gets only the header and the dialect.
ReadStatus ReadSeries(ByteSource& input, uint64_t sizeHint, const std::string& inputName, const ReadOptions& options,
                      const ReadTuning& tuning, Series& series, std::string& messages, RowSink* sink = nullptr);

}  // namespace ombrisk_cli

#endif
