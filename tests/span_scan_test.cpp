// The span scan of every kernel table must stop exactly where a date-by-date
// check stops, at every position of its eight- and sixteen-date steps and on
// every kind of outsider.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "calendar.h"
#include "kernel_tables.h"
#include "kernels.h"

namespace {

// June 2004 as Julian dates [first, end).
constexpr double kFirst = 2453158.0;
constexpr double kEnd = 2453188.0;
constexpr double kFirstSerial = kFirst - ombrisk::kSerialZeroJulianDay;
constexpr double kEndSerial = kEnd - ombrisk::kSerialZeroJulianDay;

int32_t CountOneByOne(const std::vector<double>& dates) {
    int32_t k = 0;
    while (k < static_cast<int32_t>(dates.size())) {
        const double julian = ombrisk::JulianDate(dates[k]);
        if (!(julian >= kFirst && julian < kEnd)) {
            break;
        }
        ++k;
    }
    return k;
}

class SpanScan : public ombrisk_test::KernelTableTest {
protected:
    int32_t Count(const std::vector<double>& dates) const {
        return Kernels().countInSpan(dates.data(), static_cast<int32_t>(dates.size()), kFirst, kEnd);
    }
};

TEST_P(SpanScan, StopsAtTheFirstDateOutsideTheSpanWhereverItIs) {
    const double inf = std::numeric_limits<double>::infinity();
    const double outsiders[] = {std::nan(""), -std::nan(""), inf, -inf, kEndSerial, kFirstSerial - 1e-9,
                                kEndSerial + 0.5, -1e300,
                                // The first addition rounds this up onto the next day, out of the span.
                                std::nextafter(kEndSerial, 0.0)};
    // The first day at midnight, and the last instant the first addition
    // keeps on the last day, are inside.
    const double insiders[] = {kFirstSerial, kFirstSerial + 12.5, kEndSerial - 1e-6,
                               std::nextafter(kEndSerial - 1e-9, 0.0)};
    std::mt19937 rng(2004);
    for (int32_t n = 0; n <= 40; ++n) {
        for (int32_t stop = 0; stop <= n; ++stop) {
            for (const double outsider : outsiders) {
                std::vector<double> dates(n);
                for (double& d : dates) {
                    d = insiders[rng() % std::size(insiders)];
                }
                if (stop < n) {
                    dates[stop] = outsider;
                }
                ASSERT_EQ(CountOneByOne(dates), stop) << n << " " << stop << " " << outsider;
                ASSERT_EQ(Count(dates), stop) << n << " " << stop << " " << outsider;
            }
        }
    }
}

TEST_P(SpanScan, RandomDatesAroundTheSpanAgreeWithTheOneByOneCheck) {
    std::mt19937_64 rng(6);
    std::uniform_real_distribution<double> around(kFirstSerial - 0.5, kEndSerial + 0.5);
    for (int round = 0; round < 20000; ++round) {
        std::vector<double> dates(rng() % 64);
        for (double& d : dates) {
            // Mostly inside, so that runs get long.
            d = rng() % 16 == 0 ? around(rng) : kFirstSerial + static_cast<double>(rng() % 30);
        }
        ASSERT_EQ(Count(dates), CountOneByOne(dates));
    }
}

OMBRISK_FOR_EACH_KERNEL_TABLE(SpanScan);

}  // namespace
