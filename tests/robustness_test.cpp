// Whatever the arrays hold: no crash, the same bits on every call, and the
// figures of the plain reference walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hostile_series.h"
#include "ombrisk.h"
#include "reference_walk.h"
#include "series.h"

namespace {

using namespace ombrisk_test;

struct Call {
    Figure kind;
    int32_t byYear;
    int32_t periodEndOnly;
    double reference;
};

std::vector<double> RunLibrary(const Call& c, const std::vector<double>& dates, const std::vector<double>& values) {
    std::vector<double> results(dates.size(), -1.0);
    const auto n = static_cast<int32_t>(dates.size());
    if (c.kind == Figure::Relative) {
        Ombrisk(dates.data(), values.data(), results.data(), n, c.byYear, c.periodEndOnly);
    } else {
        Ombrisk2(dates.data(), values.data(), results.data(), n, c.byYear, c.periodEndOnly, c.reference);
    }
    return results;
}

std::vector<double> RunReference(const Call& c, const std::vector<double>& dates, const std::vector<double>& values) {
    std::vector<double> results(dates.size(), -1.0);
    ReferenceWalk(c.kind, dates.data(), values.data(), results.data(), static_cast<int32_t>(dates.size()), c.byYear,
                  c.periodEndOnly, c.reference);
    return results;
}

// A month-crossing daily series, short enough to shift across itself.
struct DailySeriesForOverlap {
    std::vector<double> dates, values;
    DailySeriesForOverlap() {
        for (int i = 0; i < 90; ++i) {
            dates.push_back(38340.0 + 0.7 * i);
            values.push_back(10.0 + 0.37 * i * i);
        }
    }
};

// Runs of every kind one after another: dates in no order, sorted days,
// one date a month, the same month of different years, and serials outside
// the cycle of 400 years or the calendar. Fast paths switch on and off
// between such runs.
void AppendMixedOrderSeries(std::mt19937_64& rng, size_t n, std::vector<double>& dates,
                            std::vector<double>& values) {
    const double odd[] = {std::nan(""), 1e300, -1e300, -115858.5, -200000.25, 2145023242.5, -2415019.0, 0.0};
    while (dates.size() < n) {
        const size_t run = 1 + rng() % 200;
        const int kind = static_cast<int>(rng() % 5);
        const double start = static_cast<double>(rng() % 73000);
        for (size_t i = 0; i < run && dates.size() < n; ++i) {
            const auto k = static_cast<double>(i);
            switch (kind) {
                case 0: dates.push_back(static_cast<double>(rng() % 7300000) / 100.0); break;
                case 1: dates.push_back(start + 0.6 * k); break;
                case 2: dates.push_back(start + 30.44 * k); break;
                case 3: dates.push_back(start + 365.25 * static_cast<double>(rng() % 40)); break;
                default: dates.push_back(odd[rng() % std::size(odd)]); break;
            }
            values.push_back(rng() % 50 == 0 ? 0.0 : 1.0 + static_cast<double>(rng() % 1000) / 7.0);
        }
    }
}

const Call kCalls[] = {
    {Figure::Relative, 0, 0, 0.0}, {Figure::Relative, 1, 1, 0.0},  {Figure::Scaled, 0, 1, 2.5},
    {Figure::Scaled, 1, 0, -1e-310}, {Figure::Scaled, 0, 0, 1e300}, {Figure::Scaled, 1, 1, 0.0},
};

TEST(Robustness, HostileSeriesGiveTheReferenceFiguresEveryTime) {
    const HostileSeries s;
    for (const Call& c : kCalls) {
        const auto first = RunLibrary(c, s.dates, s.values);
        EXPECT_TRUE(SameBits(first, RunReference(c, s.dates, s.values)));
        EXPECT_TRUE(SameBits(first, RunLibrary(c, s.dates, s.values)));
    }
}

TEST(Robustness, RandomBitPatternsGiveTheReferenceFigures) {
    std::mt19937_64 rng(20261224);
    for (int round = 0; round < 200; ++round) {
        const size_t n = 1 + rng() % 300;
        std::vector<double> dates(n), values(n);
        for (size_t i = 0; i < n; ++i) {
            uint64_t bits[2] = {rng(), rng()};
            // Half the rounds draw serials from the calendar, so that periods form.
            if (round % 2 == 0) {
                const double serial = static_cast<double>(static_cast<int64_t>(bits[0] % 5000000) - 2500000) / 4.0;
                std::memcpy(&bits[0], &serial, sizeof serial);
            }
            std::memcpy(&dates[i], &bits[0], sizeof(double));
            std::memcpy(&values[i], &bits[1], sizeof(double));
        }
        for (const Call& c : kCalls) {
            ASSERT_TRUE(SameBits(RunLibrary(c, dates, values), RunReference(c, dates, values))) << "round " << round;
        }
    }
}

TEST(Robustness, SeriesSwitchingBetweenOrderedAndUnorderedRunsGiveTheReferenceFigures) {
    std::mt19937_64 rng(1600);
    for (int round = 0; round < 100; ++round) {
        std::vector<double> dates, values;
        AppendMixedOrderSeries(rng, 1 + rng() % 3000, dates, values);
        for (const Call& c : kCalls) {
            ASSERT_TRUE(SameBits(RunLibrary(c, dates, values), RunReference(c, dates, values))) << "round " << round;
        }
    }
}

// Every date is read before a figure is written over it, wherever results
// starts relative to dates. Returns the first call and offset where the
// library's memory differs from the reference walk's, or "".
std::string FirstOverlapMismatch(const std::vector<double>& seriesDates, const std::vector<double>& values) {
    const auto n = static_cast<int32_t>(seriesDates.size());
    for (const Call& c : kCalls) {
        for (int32_t offset = -n - 1; offset <= n + 1; ++offset) {
            auto run = [&](bool library) {
                std::vector<double> memory(3 * static_cast<size_t>(n) + 2, 0.0);
                double* dates = memory.data() + n + 1;
                std::copy(seriesDates.begin(), seriesDates.end(), dates);
                double* results = dates + offset;
                if (!library) {
                    ReferenceWalk(c.kind, dates, values.data(), results, n, c.byYear, c.periodEndOnly, c.reference);
                } else if (c.kind == Figure::Relative) {
                    Ombrisk(dates, values.data(), results, n, c.byYear, c.periodEndOnly);
                } else {
                    Ombrisk2(dates, values.data(), results, n, c.byYear, c.periodEndOnly, c.reference);
                }
                return memory;
            };
            if (!SameBits(run(true), run(false))) {
                return "results at dates + " + std::to_string(offset) + ", by year " + std::to_string(c.byYear) +
                       ", end only " + std::to_string(c.periodEndOnly);
            }
        }
    }
    return "";
}

TEST(Robustness, ResultsOverlappingDatesGiveTheReferenceFigures) {
    const DailySeriesForOverlap s;
    EXPECT_EQ(FirstOverlapMismatch(s.dates, s.values), "");
}

// Dates in no order are read a block ahead of the figures.
TEST(Robustness, ResultsOverlappingMixedOrderDatesGiveTheReferenceFigures) {
    std::mt19937_64 rng(1582);
    std::vector<double> dates, values;
    AppendMixedOrderSeries(rng, 500, dates, values);
    EXPECT_EQ(FirstOverlapMismatch(dates, values), "");
}

TEST(Robustness, ConcurrentCallsOnSharedInputsAreIndependent) {
    std::mt19937_64 rng(8);
    const size_t n = 20000;
    std::vector<double> dates(n), values(n);
    double serial = 30000.0;
    for (size_t i = 0; i < n; ++i) {
        serial += static_cast<double>(rng() % 1000) / 250.0;
        dates[i] = serial;
        values[i] = 1.0 + static_cast<double>(rng() % 100000) / 1000.0;
    }
    std::vector<std::vector<double>> want;
    for (const Call& c : kCalls) {
        want.push_back(RunReference(c, dates, values));
    }

    constexpr int kThreads = 8;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int repeat = 0; repeat < 10; ++repeat) {
                for (size_t k = 0; k < std::size(kCalls); ++k) {
                    mismatches[t] += SameBits(RunLibrary(kCalls[(k + t) % std::size(kCalls)], dates, values),
                                              want[(k + t) % std::size(kCalls)])
                                         ? 0
                                         : 1;
                }
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    }
}

}  // namespace
