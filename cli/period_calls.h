// The library's call over a series in date order, made a chunk at a time.
// Chunks are cut where the library's period key changes, and each after the
// first starts with the last entry of the period before, so that every
// figure has the bits of one call over the whole series: a period's figure
// is worked out from its end and the end of the period before, or its own
// start for the first period.
#ifndef OMBRISK_CLI_PERIOD_CALLS_H
#define OMBRISK_CLI_PERIOD_CALLS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "library_calls.h"

namespace ombrisk_cli {

// The library's period key of a serial: its month number (1 to 12, the
// same in every year) or its year.
int32_t PeriodKey(double serial, bool byYear);

class PeriodCalls {
public:
    // Rows [first, first + count) of the series, in the order they were
    // added, with their figures (kNoFigure where the call wrote none).
    using Deliver = std::function<void(size_t first, size_t count, const double* dates, const double* values,
                                       const double* figures)>;

    PeriodCalls(const FigureChoice& choice, bool endOnly, Deliver deliver, size_t chunk = size_t{1} << 16);

    void Add(double date, double value) {
        while (size_ == dates_.size()) {
            Call(false);  // makes room, or grows the chunk
        }
        dates_[size_] = date;
        values_[size_] = value;
        ++size_;
    }

    // The rest: call after the last row.
    void Finish() { Call(true); }

private:
    void Call(bool last);

    FigureChoice choice_;
    bool endOnly_;
    Deliver deliver_;
    std::vector<double> dates_, values_, figures_;
    size_t size_ = 0;
    bool carry_ = false;    // entry 0 is the period before's last, delivered already
    size_t delivered_ = 0;  // rows delivered so far
};

// A run of consecutive rows with one period key: all that a period's figure
// and its placement need of its rows. Entry numbers count in the whole
// input, in 64 bits, as a streamed input may pass 2^32 rows.
struct KeyRun {
    int32_t key = 0;
    uint64_t firstRow = 0, lastRow = 0;
    double firstDate = 0.0, firstValue = 0.0;
    double lastDate = 0.0, lastValue = 0.0;
    uint64_t Rows() const { return lastRow - firstRow + 1; }
};

// The runs of rows [0, n), whose entry numbers start at `first`, by month
// key into `months` and by year key into `years` (either may be null).
// Keys are worked out once a day, as they change only where days do.
void AppendKeyRuns(const double* dates, const double* values, size_t n, uint64_t first, std::vector<KeyRun>* months,
                   std::vector<KeyRun>* years);

// Periods in date order from their runs, a block of runs at a time, each
// with its figure from the library. The call is made over each period's
// last entry alone, after the last entry of the period before (the first
// period's own first entry for the first): the library reads a period's
// end and its base and no other value, so a figure has the bits of one call
// over every row.
class PeriodFigures {
public:
    // A whole period (its first and last rows) and its figure.
    using Deliver = std::function<void(const KeyRun& period, double figure)>;

    PeriodFigures(const FigureChoice& choice, Deliver deliver, size_t chunk = 4096);

    // The next run: it goes on with the open period when its key is the same.
    void Add(const KeyRun& run) {
        if (open_ && run.key == period_.key) {
            period_.lastRow = run.lastRow;
            period_.lastDate = run.lastDate;
            period_.lastValue = run.lastValue;
            return;
        }
        if (open_) {
            Close();
        }
        period_ = run;
        open_ = true;
    }

    // The open period too: call after the last run.
    void Finish();

private:
    void Close();
    void Call();

    FigureChoice choice_;
    Deliver deliver_;
    size_t chunk_;
    bool open_ = false;
    KeyRun period_;
    std::vector<KeyRun> closed_;
    bool carry_ = false;  // the last period's end, base of the next
    double carryDate_ = 0.0, carryValue_ = 0.0;
    std::vector<double> dates_, values_, figures_;
};

}  // namespace ombrisk_cli

#endif
