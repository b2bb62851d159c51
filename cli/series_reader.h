// Reads a dated series from CSV text: one date and one value per row.
#ifndef OMBRISK_CLI_SERIES_READER_H
#define OMBRISK_CLI_SERIES_READER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrisk_cli {

struct Series {
    std::vector<double> dates;
    std::vector<double> values;
    // The dates as the input gave them, one after the other, and their lengths.
    std::string dateText;
    std::vector<uint8_t> dateLengths;
    // (entry, line): from that entry on, entries are on consecutive lines.
    std::vector<std::pair<size_t, size_t>> lineRuns;

    size_t size() const { return dates.size(); }
    size_t LineOf(size_t entry) const;
};

// The dates' text in entry order.
class DateTexts {
public:
    explicit DateTexts(const Series& series) : series_(series) {}
    std::string_view Next() {
        const size_t length = series_.dateLengths[entry_++];
        const std::string_view text = std::string_view(series_.dateText).substr(offset_, length);
        offset_ += length;
        return text;
    }

private:
    const Series& series_;
    size_t entry_ = 0;
    size_t offset_ = 0;
};

// A column by its 1-based number or by its name in the header row.
struct Column {
    std::string selector;
};

// Reads the whole input; on failure returns false with `error` set to a
// message that names the input and the line ("prices.csv:17: ...").
bool ReadSeries(std::FILE* input, const std::string& inputName, const Column& dateColumn,
                const Column& valueColumn, Series& series, std::string& error);

}  // namespace ombrisk_cli

#endif
