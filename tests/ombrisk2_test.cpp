#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ombrisk.h"
#include "series.h"

namespace {

using namespace ombrisk_test;

std::vector<double> RunOmbrisk2(const std::vector<double>& dates, const double* values, int32_t byYear,
                                int32_t periodEndOnly, double reference) {
    std::vector<double> results(dates.size(), kUntouched);
    Ombrisk2(dates.data(), values, results.data(), static_cast<int32_t>(dates.size()), byYear, periodEndOnly,
             reference);
    return results;
}

TEST(Ombrisk2, MonthAndYearPeriodsInBothPlacements) {
    const DailySeries s;
    const double reference = 37.5;
    for (int32_t byYear : {0, 1}) {
        for (int32_t endOnly : {0, 1}) {
            const auto results = RunOmbrisk2(s.dates, s.values.data(), byYear, endOnly, reference);
            for (const Period& p : byYear ? kYearPeriods : kMonthPeriods) {
                const double figure = (s.values[p.last] - s.values[p.base]) / reference * 100.0;
                for (int32_t j = p.first; j <= p.last; ++j) {
                    const double want = (endOnly && j != p.last) ? kUntouched : figure;
                    EXPECT_TRUE(SameBits(results[j], want)) << byYear << endOnly << " entry " << j;
                }
            }
        }
    }
}

TEST(Ombrisk2, ZeroOrNaNReferenceGivesNoValueWithoutReadingValues) {
    const DailySeries s;
    for (double reference : {0.0, -0.0, std::nan("")}) {
        for (int32_t endOnly : {0, 1}) {
            // values is null: reading it would crash.
            const auto results = RunOmbrisk2(s.dates, nullptr, 0, endOnly, reference);
            for (const Period& p : kMonthPeriods) {
                for (int32_t j = p.first; j <= p.last; ++j) {
                    const double want = (endOnly && j != p.last) ? kUntouched : kNoValue;
                    EXPECT_TRUE(SameBits(results[j], want)) << reference << " entry " << j;
                }
            }
        }
    }
    // One entry a month: every entry is a period's end, in runs long enough
    // for the figures to be worked out several at a time.
    std::vector<double> monthly;
    for (int32_t i = 0; i < 300; ++i) {
        monthly.push_back(k2004Dec01 + 14.0 + 30.436875 * i);  // mid-month
    }
    for (double reference : {0.0, -0.0, std::nan("")}) {
        for (int32_t endOnly : {0, 1}) {
            const auto results = RunOmbrisk2(monthly, nullptr, 0, endOnly, reference);
            EXPECT_TRUE(SameBits(results, std::vector<double>(monthly.size(), kNoValue))) << reference;
        }
    }
}

TEST(Ombrisk2, Figures) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    struct Case {
        const char* what;
        double base;
        double end;
        double reference;
        double want;
    };
    const Case cases[] = {
        {"close of 12.5 after 10, reference 2.5", 10.0, 12.5, 2.5, 100.0},
        {"negative reference turns the sign", 10.0, 12.5, -2.5, -100.0},
        {"base of zero is an ordinary number", 0.0, 5.0, 4.0, 125.0},
        {"base of NaN gives NaN", nan, 5.0, 4.0, nan},
        {"infinite reference gives zero", 10.0, 12.5, inf, 0.0},
        {"infinite reference gives minus zero", 12.5, 10.0, inf, -0.0},
    };
    const std::vector<double> dates = {k2005Jan05, k2005Feb01};
    for (const Case& c : cases) {
        const std::vector<double> values = {c.base, c.end};
        const auto results = RunOmbrisk2(dates, values.data(), 0, 0, c.reference);
        EXPECT_TRUE(SameFigure(results[1], c.want)) << c.what << ": " << results[1];
    }
}

TEST(Ombrisk2, SingleEntryGivesZero) {
    const double value = 42.0;
    double result = kUntouched;
    Ombrisk2(&k2005Jan05, &value, &result, 1, 1, 1, 3.0);
    EXPECT_TRUE(SameBits(result, 0.0));
}

TEST(Ombrisk2, NonPositiveCountReadsAndWritesNothing) {
    double result = kUntouched;
    Ombrisk2(nullptr, nullptr, &result, 0, 0, 0, 1.0);
    Ombrisk2(nullptr, nullptr, &result, -7, 1, 1, 1.0);
    EXPECT_TRUE(SameBits(result, kUntouched));
}

}  // namespace
