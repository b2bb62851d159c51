// The key cursor answers from remembered month and year spans: it must give
// the breakdown's key for every date, in whatever order dates come.
#include "key_cursor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "cursor_check.h"
#include "kernel_tables.h"
#include "kernels.h"
#include "key_array.h"

namespace {

using ombrisk::PeriodKeyCursor;

using namespace ombrisk_test;

constexpr int64_t kYear9999End = 2958465 + kSerialZeroJulianDay;
constexpr int64_t kTop = kTopJulianDay;

TEST(PeriodKeyCursor, EveryDayInOrderFromJulianDayZeroToYear9999) {
    EXPECT_EQ(FirstMismatchInOrder(0, kYear9999End), -1);
}

TEST(PeriodKeyCursor, YearLongRunsInOrderUpToTheTopOfTheRange) {
    for (int64_t start = kYear9999End; start < kTop; start += 1000003) {
        ASSERT_EQ(FirstMismatchInOrder(start, start + 400), -1);
    }
    EXPECT_EQ(FirstMismatchInOrder(kTop - 800, kTop + 3), -1) << "past the top the breakdown clamps";
}

TEST(PeriodKeyCursor, DatesInAnyOrderAndOutsideTheCalendar) {
    std::mt19937_64 rng(1582);
    const double specials[] = {std::nan(""), 1e300,     -1e300,    -2415019.5, -2415020.0,
                               2145023243.0, -115859.0, -115858.0, -115858.5,  38352.9999999998};
    PeriodKeyCursor months(false, ombrisk::ChooseKernels()), years(true, ombrisk::ChooseKernels());
    for (int i = 0; i < 300000; ++i) {
        double serial;
        switch (rng() % 4) {
            case 0:  // anywhere in the calendar
                serial = static_cast<double>(static_cast<int64_t>(rng() % kTop) - kSerialZeroJulianDay) + 0.25;
                break;
            case 1:  // a few days from 1582 and 1900
                serial = (rng() % 2 ? -115858.0 : 60.0) + static_cast<double>(rng() % 64) - 32.0;
                break;
            case 2:
                serial = specials[rng() % std::size(specials)];
                break;
            default: {  // any bit pattern
                const uint64_t bits = rng();
                std::memcpy(&serial, &bits, sizeof serial);
            }
        }
        ASSERT_EQ(months.KeyOf(serial), BreakdownKey(serial, false)) << serial;
        ASSERT_EQ(years.KeyOf(serial), BreakdownKey(serial, true)) << serial;
    }
}

// The in-order checks above cover key-only blocks of consecutive days too.
TEST(PeriodKeyCursor, KeysWorkedOutWithoutSpansForDatesInAnyOrder) {
    std::mt19937_64 rng(400);
    std::vector<double> serials;
    for (int i = 0; i < 200000; ++i) {
        double serial = static_cast<double>(static_cast<int64_t>(rng() % (kTop + 10)) - kSerialZeroJulianDay);
        if (i % 4 == 0) {
            const uint64_t bits = rng();
            std::memcpy(&serial, &bits, sizeof serial);
        }
        serials.push_back(serial);
    }
    for (const bool byYear : {false, true}) {
        std::vector<int32_t> keys(serials.size());
        PeriodKeyCursor cursor(byYear, ombrisk::ChooseKernels());
        cursor.KeysOf(serials.data(), static_cast<int32_t>(serials.size()), keys.data());
        for (size_t i = 0; i < serials.size(); ++i) {
            ASSERT_EQ(keys[i], BreakdownKey(serials[i], byYear)) << serials[i];
        }
    }
}

// The key array of the layouts that need one, built span by span or block by
// block as the dates go: sorted days, then monthly dates, then dates in no
// order, then sorted days again, each long enough to switch ways.
TEST(ComputePeriodKeys, EveryEntryHasTheBreakdownKeyWhicheverWayItWasWorkedOut) {
    std::mt19937_64 rng(2299161);
    std::vector<double> serials;
    for (int round = 0; round < 3; ++round) {
        const double from = static_cast<double>(rng() % 100000) - 50000.0;
        for (int i = 0; i < 700; ++i) {
            serials.push_back(from + i);
        }
        for (int i = 0; i < 700; ++i) {
            serials.push_back(from + 30.436875 * i);
        }
        for (int i = 0; i < 700; ++i) {
            serials.push_back(
                i % 50 == 0 ? std::nan("")
                            : static_cast<double>(static_cast<int64_t>(rng() % (kTop + 10)) - kSerialZeroJulianDay));
        }
    }
    for (const ombrisk::Kernels* kernels : KernelTablesHere()) {
        for (const bool byYear : {false, true}) {
            std::vector<int32_t> keys(serials.size(), -1);
            ombrisk::ComputePeriodKeys(*kernels, serials.data(), static_cast<int32_t>(serials.size()), byYear,
                                       keys.data());
            for (size_t i = 0; i < serials.size(); ++i) {
                ASSERT_EQ(keys[i], BreakdownKey(serials[i], byYear))
                    << kernels->name << ", entry " << i << ": " << serials[i];
            }
        }
    }
}

}  // namespace
