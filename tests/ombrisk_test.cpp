#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ombrisk.h"
#include "series.h"

namespace {

using namespace ombrisk_test;

double Relative(double end, double base) { return (end / base - 1.0) * 100.0; }

std::vector<double> RunOmbrisk(const std::vector<double>& dates, const std::vector<double>& values,
                               int32_t byYear, int32_t periodEndOnly) {
    std::vector<double> results(dates.size(), kUntouched);
    Ombrisk(dates.data(), values.data(), results.data(), static_cast<int32_t>(dates.size()), byYear,
            periodEndOnly);
    return results;
}

void ExpectPeriods(const std::vector<double>& results, const std::vector<double>& values,
                   const std::vector<Period>& periods, bool endOnly) {
    for (const Period& p : periods) {
        const double figure = Relative(values[p.last], values[p.base]);
        for (int32_t j = p.first; j <= p.last; ++j) {
            const double want = (endOnly && j != p.last) ? kUntouched : figure;
            EXPECT_TRUE(SameBits(results[j], want)) << "entry " << j << ": " << results[j] << " vs " << want;
        }
    }
}

TEST(Ombrisk, MonthAndYearPeriodsInBothPlacements) {
    const DailySeries s;
    for (int32_t endOnly : {0, 1}) {
        SCOPED_TRACE(endOnly);
        ExpectPeriods(RunOmbrisk(s.dates, s.values, 0, endOnly), s.values, kMonthPeriods, endOnly);
        ExpectPeriods(RunOmbrisk(s.dates, s.values, 1, endOnly), s.values, kYearPeriods, endOnly);
    }
}

TEST(Ombrisk, AnyNonzeroSwitchActsAsOne) {
    const DailySeries s;
    for (int32_t on : {2, -1}) {
        for (int32_t endOnly : {0, 1}) {
            const auto want = RunOmbrisk(s.dates, s.values, 1, endOnly);
            const auto got = RunOmbrisk(s.dates, s.values, on, endOnly);
            for (size_t j = 0; j < want.size(); ++j) {
                ASSERT_TRUE(SameBits(got[j], want[j])) << "byYear " << on << " entry " << j;
            }
        }
        const auto want = RunOmbrisk(s.dates, s.values, 0, 1);
        const auto got = RunOmbrisk(s.dates, s.values, 0, on);
        for (size_t j = 0; j < want.size(); ++j) {
            ASSERT_TRUE(SameBits(got[j], want[j])) << "periodEndOnly " << on << " entry " << j;
        }
    }
}

TEST(Ombrisk, PeriodsAreRunsOfEqualKeysInTheGivenOrder) {
    struct Case {
        const char* what;
        std::vector<double> dates;
        int32_t byYear;
        std::vector<Period> periods;
    };
    const Case cases[] = {
        {"same month number in adjacent years", {k2004Mar15, k2005Mar15, k2005Apr01}, 0, {{0, 1, 0}, {2, 2, 1}}},
        {"backward dates", {k2005Feb10, k2005Jan20, k2005Jan05, k2005Feb01}, 0, {{0, 0, 0}, {1, 2, 0}, {3, 3, 2}}},
        {"same month, not adjacent", {k2005Jan05, k2005Feb01, k2005Jan20}, 0, {{0, 0, 0}, {1, 1, 0}, {2, 2, 1}}},
        {"years, backward", {k2005Jan05, k2004Mar15, k2004Dec01, k2005Apr01}, 1, {{0, 0, 0}, {1, 2, 0}, {3, 3, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> values;
        for (size_t j = 0; j < c.dates.size(); ++j) {
            values.push_back(50.0 + 7.0 * static_cast<double>(j * j));
        }
        ExpectPeriods(RunOmbrisk(c.dates, values, c.byYear, 0), values, c.periods, false);
    }
}

TEST(Ombrisk, SingleEntryIsMeasuredFromItself) {
    struct Case {
        double value;
        double want;
    };
    const Case cases[] = {{5.0, 0.0}, {-3.0, 0.0}, {0.0, kNoValue}, {std::nan(""), kNoValue}};
    for (const Case& c : cases) {
        for (int32_t endOnly : {0, 1}) {
            double result = kUntouched;
            Ombrisk(&k2005Jan05, &c.value, &result, 1, 0, endOnly);
            EXPECT_TRUE(SameBits(result, c.want)) << c.value << " gave " << result;
        }
    }
}

TEST(Ombrisk, NonPositiveCountReadsAndWritesNothing) {
    for (int32_t count : {0, -1, std::numeric_limits<int32_t>::min()}) {
        double results[2] = {kUntouched, kUntouched};
        Ombrisk(nullptr, nullptr, results, count, 0, 0);
        Ombrisk(nullptr, nullptr, nullptr, count, 1, 1);
        EXPECT_TRUE(SameBits(results[0], kUntouched) && SameBits(results[1], kUntouched)) << count;
    }
}

TEST(Ombrisk, ZeroOrNaNBaseGivesNoValueAndOtherBasesDivide) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double base;
        double end;
        double want;
    };
    const Case cases[] = {
        {0.0, 5.0, kNoValue},  {-0.0, 5.0, kNoValue},      {std::nan(""), 5.0, kNoValue},
        {inf, 5.0, -100.0},    {-inf, 5.0, -100.0},        {80.0, 0.0, -100.0},
        {80.0, 100.0, 25.0},   {80.0, std::nan(""), std::nan("")},
    };
    // January holds the base alone; February's two entries end at `end`.
    const std::vector<double> dates = {k2005Jan05, k2005Feb01, k2005Feb10};
    for (const Case& c : cases) {
        const std::vector<double> values = {c.base, 1.0, c.end};
        for (int32_t endOnly : {0, 1}) {
            const auto results = RunOmbrisk(dates, values, 0, endOnly);
            const double want0 = std::isnan(c.base) || c.base == 0 ? kNoValue : Relative(c.base, c.base);
            EXPECT_TRUE(SameBits(results[0], want0)) << c.base;
            EXPECT_TRUE(SameFigure(results[1], endOnly ? kUntouched : c.want)) << c.base << " " << c.end;
            EXPECT_TRUE(SameFigure(results[2], c.want)) << c.base << " " << c.end << " gave " << results[2];
        }
    }
}

TEST(Ombrisk, ValuesSharedWithResultsFeedEachFigureIntoTheNextBase) {
    const std::vector<double> dates = {k2005Jan05, k2005Jan20, k2005Feb01, k2005Feb10, k2005Mar15};
    const std::vector<double> original = {100.0, 110.0, 121.0, 132.0, 150.0};
    std::vector<double> shared = original;
    Ombrisk(dates.data(), shared.data(), shared.data(), 5, 0, 0);

    const double january = Relative(original[1], original[0]);
    const double february = Relative(original[3], january);
    const double march = Relative(original[4], february);
    const std::vector<double> want = {january, january, february, february, march};
    for (size_t j = 0; j < want.size(); ++j) {
        EXPECT_TRUE(SameBits(shared[j], want[j])) << "entry " << j << ": " << shared[j];
    }
}

}  // namespace
