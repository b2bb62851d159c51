// libFuzzer target for the program's CSV reader and the options that shape
// it. Beyond "no crash": the same bytes read in one block on one thread and
// in many small blocks on several give the same rows, the same lines and
// the same messages (the first error at the same line among them).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "reader_options.h"
#include "series_reader.h"

namespace {

using namespace ombrisk_cli;
using namespace ombrisk_fuzz;

struct Outcome {
    ReadStatus status;
    Series series;
    std::string messages;
};

Outcome Read(std::string_view text, const ReadOptions& options, const ReadTuning& tuning) {
    Outcome o;
    MemorySource source(text);
    o.status = ReadSeries(source, text.size(), "in.csv", options, tuning, o.series, o.messages);
    return o;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

void Same(const Outcome& a, const Outcome& b) {
    Check(a.status == b.status);
    Check(a.messages == b.messages);
    if (a.status != ReadStatus::Ok) {
        return;  // what was kept of the rows before the error does not count
    }
    const Series& x = a.series;
    const Series& y = b.series;
    Check(SameBits(x.dates, y.dates) && SameBits(x.values, y.values));
    Check(x.dateText == y.dateText && x.dateLengths == y.dateLengths);
    Check(x.dateName == y.dateName && x.valueName == y.valueName);
    Check(x.delimiter == y.delimiter && x.decimalComma == y.decimalComma && x.byteOrderMark == y.byteOrderMark);
    Check(x.size() == x.dateLengths.size());
    for (size_t i = 0; i < x.size(); ++i) {
        Check(x.LineOf(i) == y.LineOf(i));
        Check(i == 0 || x.LineOf(i) > x.LineOf(i - 1));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kOptionBytes) {
        return 0;
    }
    ReadOptions options;
    std::string error;
    if (data[0] != 0) {
        const char delimiter = DelimiterByte(data[0]);
        if (!DelimiterOf(std::string_view(&delimiter, 1), options.delimiter, error)) {
            return 0;
        }
    }
    options.decimalComma = (data[1] & 1) != 0;
    if (!options.dates.Set(kDateFormats[(data[1] >> 1) & 7], error)) {
        std::abort();
    }
    options.dateColumn = kColumns[data[2] % kColumnCount];
    options.valueColumn = kColumns[data[3] % kColumnCount];
    if (!CheckReadOptions(options, error)) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data) + kOptionBytes, size - kOptionBytes);
    const Outcome whole = Read(text, options, ReadTuning{text.size() + 1, 1});
    const Outcome pieces = Read(text, options, ReadTuning{1 + data[4] % 61u, 2 + data[5] % 3u});
    Same(whole, pieces);
    Check(whole.status != ReadStatus::Ok || whole.series.size() <= text.size());
    return 0;
}
