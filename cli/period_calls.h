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

}  // namespace ombrisk_cli

#endif
