// Whatever the arrays hold: no crash, the same bits on every call, and the
// figures of the plain reference walk, through the exports and with every
// kernel table the CPU runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "entry_mask.h"
#include "figures.h"
#include "fp_guard.h"
#include "hostile_series.h"
#include "kernel_tables.h"
#include "kernels.h"
#include "ombrisk.h"
#include "period_walk.h"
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

// How a walk writes its results: straight to memory or not (whatever the
// size), and from an entry on or off a 16-byte boundary.
struct Writing {
    bool streamed;
    size_t shift;  // entries into a 16-byte aligned buffer
};

// What the exported function does, with the given kernels, written as `how`
// says; empty if it wrote next to its results.
std::vector<double> RunWalk(const Call& c, const ombrisk::Kernels& kernels, Writing how,
                            const std::vector<double>& dates, const std::vector<double>& values) {
    std::vector<double> buffer(dates.size() + 4, -1.0);
    const size_t skew = reinterpret_cast<uintptr_t>(buffer.data()) % 16 / sizeof(double);
    double* results = buffer.data() + (skew + how.shift) % 2 + 1;
    const auto n = static_cast<int32_t>(dates.size());
    const int32_t streamFrom = how.streamed ? 0 : INT32_MAX;
    {
        const ombrisk::FpGuard guard;
        if (c.kind == Figure::Relative) {
            ombrisk::PeriodWalk(kernels, dates.data(), values.data(), results, n, c.byYear != 0, c.periodEndOnly != 0,
                                ombrisk::RelativeChange{}, streamFrom);
        } else {
            ombrisk::ScaledOrNoValue(c.reference, [&](auto figure) {
                ombrisk::PeriodWalk(kernels, dates.data(), values.data(), results, n, c.byYear != 0,
                                    c.periodEndOnly != 0, figure, streamFrom);
            });
        }
    }
    if (results[-1] != -1.0 || results[n] != -1.0) {
        return {};
    }
    return std::vector<double>(results, results + n);
}

std::string Describe(const Call& c) {
    return std::string(c.kind == Figure::Relative ? "Ombrisk" : "Ombrisk2") + ", by year " + std::to_string(c.byYear) +
           ", end only " + std::to_string(c.periodEndOnly) + ", reference " + std::to_string(c.reference);
}

// The first call, through the export or with some kernel table, whose
// results differ from the reference walk's, or "".
std::string FirstMismatch(const Call& c, const std::vector<double>& dates, const std::vector<double>& values) {
    const auto want = RunReference(c, dates, values);
    if (!SameBits(RunLibrary(c, dates, values), want)) {
        return Describe(c) + ", exported";
    }
    for (const ombrisk::Kernels* kernels : KernelTablesHere()) {
        for (const Writing how : {Writing{false, 0}, Writing{true, 0}, Writing{true, 1}}) {
            if (!SameBits(RunWalk(c, *kernels, how, dates, values), want)) {
                return Describe(c) + ", " + kernels->name + " kernels" +
                       (how.streamed ? ", streamed from entry " + std::to_string(how.shift) + " of a pair" : "");
            }
        }
    }
    return "";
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
void AppendMixedOrderSeries(std::mt19937_64& rng, size_t n, std::vector<double>& dates, std::vector<double>& values) {
    const double odd[] = {std::nan(""), 1e300, -1e300, -115858.5, -200000.25, 2145023242.5, -2415019.0, 0.0};
    while (dates.size() < n) {
        const size_t run = 1 + rng() % 200;
        const int kind = static_cast<int>(rng() % 5);
        const double start = static_cast<double>(rng() % 73000);
        for (size_t i = 0; i < run && dates.size() < n; ++i) {
            const auto k = static_cast<double>(i);
            switch (kind) {
                case 0:
                    dates.push_back(static_cast<double>(rng() % 7300000) / 100.0);
                    break;
                case 1:
                    dates.push_back(start + 0.6 * k);
                    break;
                case 2:
                    dates.push_back(start + 30.44 * k);
                    break;
                case 3:
                    dates.push_back(start + 365.25 * static_cast<double>(rng() % 40));
                    break;
                default:
                    dates.push_back(odd[rng() % std::size(odd)]);
                    break;
            }
            values.push_back(rng() % 50 == 0 ? 0.0 : 1.0 + static_cast<double>(rng() % 1000) / 7.0);
        }
    }
}

const Call kCalls[] = {
    {Figure::Relative, 0, 0, 0.0},   {Figure::Relative, 1, 1, 0.0}, {Figure::Scaled, 0, 1, 2.5},
    {Figure::Scaled, 1, 0, -1e-310}, {Figure::Scaled, 0, 0, 1e300}, {Figure::Scaled, 1, 1, 0.0},
};

std::string FirstMismatch(const std::vector<double>& dates, const std::vector<double>& values) {
    for (const Call& c : kCalls) {
        const std::string mismatch = FirstMismatch(c, dates, values);
        if (!mismatch.empty()) {
            return mismatch;
        }
    }
    return "";
}

// Values for figures: ordinary ones, and now and then a base or end value
// of +-0, NaN, +-infinity, a subnormal or a huge one.
double SomeValue(std::mt19937_64& rng) {
    const double inf = std::numeric_limits<double>::infinity();
    const double odd[] = {0.0,     -0.0,   std::nan(""), inf,    -inf,     std::numeric_limits<double>::denorm_min(),
                          -3e-320, 1e-310, 1e308,        -1e308, 1.0 / 3.0};
    return rng() % 4 == 0 ? odd[rng() % std::size(odd)] : 1.0 + static_cast<double>(rng() % 100000) / 997.0;
}

// Dates that make periods of the given lengths one after another, each a
// month (or year) on from the last by a step that never repeats its key, as
// in dates in no order; the months fall between 1600 and 2400.
std::vector<double> DatesOfPeriods(std::mt19937_64& rng, const std::vector<int32_t>& lengths, bool byYear) {
    std::vector<double> dates;
    int64_t period = static_cast<int64_t>(rng() % 400);
    for (const int32_t length : lengths) {
        period += 1 + static_cast<int64_t>(rng() % (byYear ? 5 : 11));
        const auto k = static_cast<double>(period);
        for (int32_t within = 0; within < length; ++within) {
            // Serial 36526 is 1 January 2000; months are 30.436875 days on average.
            const double start = byYear ? -146097.0 + 365.2425 * k : -146097.0 + 30.436875 * k;
            dates.push_back(start + (byYear ? 30.0 + 20.0 * within : 8.0 + 2.0 * within));
        }
    }
    return dates;
}

// Periods of the given lengths in months and in years, and values for them.
struct PeriodSeries {
    std::vector<double> byMonth, byYear, values;
    PeriodSeries(std::mt19937_64& rng, const std::vector<int32_t>& lengths)
        : byMonth(DatesOfPeriods(rng, lengths, false)), byYear(DatesOfPeriods(rng, lengths, true)) {
        for (size_t i = 0; i < byMonth.size(); ++i) {
            values.push_back(SomeValue(rng));
        }
    }
};

std::string FirstMismatch(const PeriodSeries& s) {
    for (const Call& c : kCalls) {
        const std::string mismatch = FirstMismatch(c, c.byYear ? s.byYear : s.byMonth, s.values);
        if (!mismatch.empty()) {
            return mismatch;
        }
    }
    return "";
}

TEST(Robustness, HostileSeriesGiveTheReferenceFiguresEveryTime) {
    const HostileSeries s;
    EXPECT_EQ(FirstMismatch(s.dates, s.values), "");
    for (const Call& c : kCalls) {
        EXPECT_TRUE(SameBits(RunLibrary(c, s.dates, s.values), RunLibrary(c, s.dates, s.values)));
    }
}

// Runs of one-entry periods of every length up to twice the widest lanes
// and beyond the key blocks, between periods of two, three or nine entries,
// from every alignment.
TEST(Robustness, PeriodsOfEveryShapeGiveTheReferenceFigures) {
    std::mt19937_64 rng(1582);
    std::vector<int32_t> runs = {31, 32, 33, 63, 64, 65, 129, 257};
    for (int32_t run = 1; run <= 11; ++run) {
        runs.push_back(run);
    }
    for (const int32_t run : runs) {
        for (const int32_t between : {2, 3, 9}) {
            for (int32_t lead = 1; lead <= 8; ++lead) {
                std::vector<int32_t> lengths = {lead};
                for (int32_t n = lead; n < 400; n += run + between) {
                    lengths.insert(lengths.end(), static_cast<size_t>(run), 1);
                    lengths.push_back(between);
                }
                ASSERT_EQ(FirstMismatch(PeriodSeries(rng, lengths)), "")
                    << "runs of " << run << " between periods of " << between << " after " << lead;
            }
        }
    }
}

// Period lengths drawn at random, mostly one entry, as monthly data with
// gaps and repeats would give.
TEST(Robustness, PeriodsOfRandomLengthsGiveTheReferenceFigures) {
    std::mt19937_64 rng(1752);
    for (int round = 0; round < 40; ++round) {
        std::vector<int32_t> lengths;
        for (int32_t n = 0; n < 1000;) {
            const auto draw = static_cast<int32_t>(rng() % 20);
            lengths.push_back(draw < 14 ? 1 : draw < 17 ? 2 : draw - 14);
            n += lengths.back();
        }
        ASSERT_EQ(FirstMismatch(PeriodSeries(rng, lengths)), "") << "round " << round;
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
        ASSERT_EQ(FirstMismatch(dates, values), "") << "round " << round;
    }
}

TEST(Robustness, SeriesSwitchingBetweenOrderedAndUnorderedRunsGiveTheReferenceFigures) {
    std::mt19937_64 rng(1600);
    for (int round = 0; round < 100; ++round) {
        std::vector<double> dates, values;
        AppendMixedOrderSeries(rng, 1 + rng() % 3000, dates, values);
        ASSERT_EQ(FirstMismatch(dates, values), "") << "round " << round;
    }
}

enum class Shared { Dates, Values };

// Every date and value is read before a figure is written over it, wherever
// results starts relative to the shared array (results == values makes each
// base the figure just written). Returns the first call and offset where
// the library's memory differs from the reference walk's, or "".
std::string FirstOverlapMismatch(const std::vector<double>& seriesDates, const std::vector<double>& seriesValues,
                                 Shared shared) {
    const auto n = static_cast<int32_t>(seriesDates.size());
    const std::vector<double>& inMemory = shared == Shared::Dates ? seriesDates : seriesValues;
    for (const Call& c : kCalls) {
        for (int32_t offset = -n - 1; offset <= n + 1; ++offset) {
            auto run = [&](bool library) {
                std::vector<double> memory(3 * static_cast<size_t>(n) + 2, 0.0);
                double* array = memory.data() + n + 1;
                std::copy(inMemory.begin(), inMemory.end(), array);
                const double* dates = shared == Shared::Dates ? array : seriesDates.data();
                const double* values = shared == Shared::Values ? array : seriesValues.data();
                double* results = array + offset;
                if (!library) {
                    ReferenceWalk(c.kind, dates, values, results, n, c.byYear, c.periodEndOnly, c.reference);
                } else if (c.kind == Figure::Relative) {
                    Ombrisk(dates, values, results, n, c.byYear, c.periodEndOnly);
                } else {
                    Ombrisk2(dates, values, results, n, c.byYear, c.periodEndOnly, c.reference);
                }
                return memory;
            };
            if (!SameBits(run(true), run(false))) {
                return std::string("results at ") + (shared == Shared::Dates ? "dates" : "values") + " + " +
                       std::to_string(offset) + ", " + Describe(c);
            }
        }
    }
    return "";
}

// Sorted dates, dates in no order (read a block ahead of the figures), and
// runs of one-entry periods (figures worked out several at a time), each with
// results over its dates and over its values.
TEST(Robustness, ResultsOverlappingDatesOrValuesGiveTheReferenceFigures) {
    struct Series {
        const char* what;
        std::vector<double> dates, values;
    };
    std::vector<Series> series;
    const DailySeriesForOverlap daily;
    series.push_back({"daily", daily.dates, daily.values});
    {
        std::mt19937_64 rng(1582);
        Series mixed{"mixed order", {}, {}};
        AppendMixedOrderSeries(rng, 500, mixed.dates, mixed.values);
        series.push_back(mixed);
    }
    {
        std::mt19937_64 rng(1600);
        std::vector<int32_t> lengths(92, 1);
        lengths[3] = lengths[44] = lengths[73] = lengths[74] = 2;
        lengths[25] = 3;
        const PeriodSeries s(rng, lengths);
        series.push_back({"one-entry periods", s.byMonth, s.values});
    }
    for (const Series& s : series) {
        for (const Shared shared : {Shared::Dates, Shared::Values}) {
            EXPECT_EQ(FirstOverlapMismatch(s.dates, s.values, shared), "") << s.what;
        }
    }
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

// The walk's count of periods ended, in registers rather than a runtime call.
TEST(ShortPeriods, SetBitsCountsEveryBit) {
    std::mt19937_64 rng(64);
    std::vector<uint64_t> masks = {0, 1, ~uint64_t{0}, uint64_t{1} << 63, 0x8000000180000001u, 0xFFFFFFFFu};
    for (int i = 0; i < 200; ++i) {
        masks.push_back(rng() & rng());
    }
    for (const uint64_t m : masks) {
        int32_t want = 0;
        for (int bit = 0; bit < 64; ++bit) {
            want += static_cast<int32_t>((m >> bit) & 1);
        }
        EXPECT_EQ(ombrisk::SetBits(m), want) << std::hex << m;
        int32_t wantLow = 0;
        for (int bit = 0; bit < 32; ++bit) {
            wantLow += static_cast<int32_t>((m >> bit) & 1);
        }
        EXPECT_EQ(ombrisk::SetBits(static_cast<uint32_t>(m)), wantLow) << std::hex << m;
    }
}
