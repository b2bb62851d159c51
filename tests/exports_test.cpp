// The two exported functions, one table over both figures: periods, placement,
// switches, single entries, counts, divisors and values shared with results.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ombrisk.h"
#include "series.h"

namespace {

using namespace ombrisk_test;

// One of the two exports: Ombrisk, or Ombrisk2 with a reference.
struct Export {
    const char* name;
    bool scaled;
    double reference;

    // The period's figure from its base and end value, as the header gives it.
    double Figure(double base, double end) const {
        if (!scaled) {
            return base == 0.0 || std::isnan(base) ? kNoValue : (end / base - 1.0) * 100.0;
        }
        return reference == 0.0 || std::isnan(reference) ? kNoValue : (end - base) / reference * 100.0;
    }

    void Call(const double* dates, const double* values, double* results, int32_t count, int32_t byYear,
              int32_t periodEndOnly) const {
        if (scaled) {
            Ombrisk2(dates, values, results, count, byYear, periodEndOnly, reference);
        } else {
            Ombrisk(dates, values, results, count, byYear, periodEndOnly);
        }
    }

    std::vector<double> Run(const std::vector<double>& dates, const std::vector<double>& values, int32_t byYear,
                            int32_t periodEndOnly) const {
        std::vector<double> results(dates.size(), kUntouched);
        Call(dates.data(), values.data(), results.data(), static_cast<int32_t>(dates.size()), byYear, periodEndOnly);
        return results;
    }
};

std::string Name(const Export& e) { return std::string(e.name) + " " + std::to_string(e.reference); }

const Export kExports[] = {{"Ombrisk", false, 0.0}, {"Ombrisk2", true, 37.5}, {"Ombrisk2", true, -2.5}};

void ExpectPeriods(const Export& e, const std::vector<double>& results, const std::vector<double>& values,
                   const std::vector<Period>& periods, bool endOnly) {
    for (const Period& p : periods) {
        const double figure = e.Figure(values[p.base], values[p.last]);
        for (int32_t j = p.first; j <= p.last; ++j) {
            const double want = (endOnly && j != p.last) ? kUntouched : figure;
            EXPECT_TRUE(SameBits(results[j], want))
                << Name(e) << " entry " << j << ": " << results[j] << " vs " << want;
        }
    }
}

TEST(Exports, MonthAndYearPeriodsInBothPlacements) {
    const DailySeries s;
    for (const Export& e : kExports) {
        for (int32_t endOnly : {0, 1}) {
            SCOPED_TRACE(endOnly);
            ExpectPeriods(e, e.Run(s.dates, s.values, 0, endOnly), s.values, kMonthPeriods, endOnly);
            ExpectPeriods(e, e.Run(s.dates, s.values, 1, endOnly), s.values, kYearPeriods, endOnly);
        }
    }
}

TEST(Exports, AnyNonzeroSwitchActsAsOne) {
    const DailySeries s;
    for (const Export& e : kExports) {
        for (int32_t on : {2, -1}) {
            for (int32_t endOnly : {0, 1}) {
                EXPECT_TRUE(SameBits(e.Run(s.dates, s.values, on, endOnly), e.Run(s.dates, s.values, 1, endOnly)))
                    << Name(e) << ": byYear " << on;
            }
            EXPECT_TRUE(SameBits(e.Run(s.dates, s.values, 0, on), e.Run(s.dates, s.values, 0, 1)))
                << Name(e) << ": periodEndOnly " << on;
        }
    }
}

TEST(Exports, PeriodsAreRunsOfEqualKeysInTheGivenOrder) {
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
    for (const Export& e : kExports) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<double> values;
            for (size_t j = 0; j < c.dates.size(); ++j) {
                values.push_back(50.0 + 7.0 * static_cast<double>(j * j));
            }
            ExpectPeriods(e, e.Run(c.dates, values, c.byYear, 0), values, c.periods, false);
        }
    }
}

TEST(Exports, SingleEntryIsMeasuredFromItself) {
    const double nan = std::nan("");
    struct Case {
        Export e;
        double value;
        double want;
    };
    const Case cases[] = {
        {{"Ombrisk", false, 0.0}, 5.0, 0.0},       {{"Ombrisk", false, 0.0}, -3.0, 0.0},
        {{"Ombrisk", false, 0.0}, 0.0, kNoValue},  {{"Ombrisk", false, 0.0}, nan, kNoValue},
        {{"Ombrisk2", true, 3.0}, 42.0, 0.0},      {{"Ombrisk2", true, 3.0}, 0.0, 0.0},
        {{"Ombrisk2", true, 0.0}, 42.0, kNoValue}, {{"Ombrisk2", true, nan}, 42.0, kNoValue},
    };
    for (const Case& c : cases) {
        for (int32_t byYear : {0, 1}) {
            for (int32_t endOnly : {0, 1}) {
                double result = kUntouched;
                c.e.Call(&k2005Jan05, &c.value, &result, 1, byYear, endOnly);
                EXPECT_TRUE(SameBits(result, c.want)) << Name(c.e) << ": " << c.value << " gave " << result;
            }
        }
    }
}

TEST(Exports, NonPositiveCountReadsAndWritesNothing) {
    for (const Export& e : kExports) {
        for (int32_t count : {0, -1, -7, std::numeric_limits<int32_t>::min()}) {
            double results[2] = {kUntouched, kUntouched};
            e.Call(nullptr, nullptr, results, count, 0, 0);
            e.Call(nullptr, nullptr, nullptr, count, 1, 1);
            EXPECT_TRUE(SameBits(results[0], kUntouched) && SameBits(results[1], kUntouched)) << Name(e) << count;
        }
    }
}

// January holds the base alone; February's two entries end at `end`.
TEST(Exports, Divisors) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    struct Case {
        const char* what;
        Export e;
        double base;
        double end;
        double want;
    };
    const Export relative{"Ombrisk", false, 0.0};
    const Case cases[] = {
        {"base of zero", relative, 0.0, 5.0, kNoValue},
        {"base of minus zero", relative, -0.0, 5.0, kNoValue},
        {"base of NaN", relative, nan, 5.0, kNoValue},
        {"infinite base", relative, inf, 5.0, -100.0},
        {"minus infinite base", relative, -inf, 5.0, -100.0},
        {"end of zero", relative, 80.0, 0.0, -100.0},
        {"80 to 100", relative, 80.0, 100.0, 25.0},
        {"end of NaN", relative, 80.0, nan, nan},
        {"close of 12.5 after 10, reference 2.5", {"Ombrisk2", true, 2.5}, 10.0, 12.5, 100.0},
        {"negative reference turns the sign", {"Ombrisk2", true, -2.5}, 10.0, 12.5, -100.0},
        {"base of zero is an ordinary number", {"Ombrisk2", true, 4.0}, 0.0, 5.0, 125.0},
        {"base of NaN gives NaN", {"Ombrisk2", true, 4.0}, nan, 5.0, nan},
        {"infinite reference gives zero", {"Ombrisk2", true, inf}, 10.0, 12.5, 0.0},
        {"infinite reference gives minus zero", {"Ombrisk2", true, inf}, 12.5, 10.0, -0.0},
        {"reference of zero", {"Ombrisk2", true, 0.0}, 10.0, 12.5, kNoValue},
        {"reference of minus zero", {"Ombrisk2", true, -0.0}, 10.0, 12.5, kNoValue},
        {"reference of NaN", {"Ombrisk2", true, nan}, 10.0, 12.5, kNoValue},
    };
    const std::vector<double> dates = {k2005Jan05, k2005Feb01, k2005Feb10};
    for (const Case& c : cases) {
        const std::vector<double> values = {c.base, 1.0, c.end};
        for (int32_t endOnly : {0, 1}) {
            const auto results = c.e.Run(dates, values, 0, endOnly);
            EXPECT_TRUE(SameBits(results[0], c.e.Figure(c.base, c.base))) << c.what << ": " << results[0];
            EXPECT_TRUE(SameFigure(results[1], endOnly ? kUntouched : c.want)) << c.what << ": " << results[1];
            EXPECT_TRUE(SameFigure(results[2], c.want)) << c.what << ": " << results[2];
        }
    }
}

// values is null: reading it, or forming an address from it, would be
// undefined (the UBSan build checks the latter).
TEST(Exports, ZeroOrNaNReferenceGivesNoValueWithoutReadingValues) {
    const DailySeries s;
    // One entry a month: every entry is a period's end, in runs long enough
    // for the figures to be worked out several at a time.
    std::vector<double> monthly;
    for (int32_t i = 0; i < 300; ++i) {
        monthly.push_back(k2004Dec01 + 14.0 + 30.436875 * i);  // mid-month
    }
    for (double reference : {0.0, -0.0, std::nan("")}) {
        const Export e{"Ombrisk2", true, reference};
        for (int32_t endOnly : {0, 1}) {
            std::vector<double> results(s.dates.size(), kUntouched);
            e.Call(s.dates.data(), nullptr, results.data(), s.count(), 0, endOnly);
            for (const Period& p : kMonthPeriods) {
                for (int32_t j = p.first; j <= p.last; ++j) {
                    const double want = (endOnly && j != p.last) ? kUntouched : kNoValue;
                    EXPECT_TRUE(SameBits(results[j], want)) << reference << " entry " << j;
                }
            }
            std::vector<double> each(monthly.size(), kUntouched);
            e.Call(monthly.data(), nullptr, each.data(), static_cast<int32_t>(monthly.size()), 0, endOnly);
            EXPECT_TRUE(SameBits(each, std::vector<double>(monthly.size(), kNoValue))) << reference;
        }
    }
}

TEST(Exports, ValuesSharedWithResultsFeedEachFigureIntoTheNextBase) {
    const std::vector<double> dates = {k2005Jan05, k2005Jan20, k2005Feb01, k2005Feb10, k2005Mar15};
    const std::vector<double> original = {100.0, 110.0, 121.0, 132.0, 150.0};
    for (const Export& e : kExports) {
        std::vector<double> shared = original;
        e.Call(dates.data(), shared.data(), shared.data(), 5, 0, 0);
        const double january = e.Figure(original[0], original[1]);
        const double february = e.Figure(january, original[3]);
        const double march = e.Figure(february, original[4]);
        const std::vector<double> want = {january, january, february, february, march};
        for (size_t j = 0; j < want.size(); ++j) {
            EXPECT_TRUE(SameBits(shared[j], want[j])) << Name(e) << " entry " << j << ": " << shared[j];
        }
    }
}

}  // namespace
