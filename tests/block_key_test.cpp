// The block key kernels (scalar, SSE2, AVX2) must give the breakdown's key
// for every date, in every lane, in blocks of any length, whatever the lanes
// around it hold: Julian and Gregorian days, the range ends, NaN, infinities.
#include "date_key.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cursor_check.h"
#include "kernel_tables.h"
#include "kernels.h"
#include "tuning.h"

namespace {

using namespace ombrisk_test;

constexpr int64_t kYear9999End = 2958465 + kSerialZeroJulianDay;

int64_t FirstStepMismatch(int64_t first, int64_t last, int64_t step) {
    for (int64_t jdn = first; jdn <= last; jdn += step) {
        const double serial = static_cast<double>(jdn - kSerialZeroJulianDay) + 0.5;
        const ombrisk::MonthAndYear steps = ombrisk::MonthAndYearOfDay(static_cast<uint32_t>(jdn));
        if (steps.month != BreakdownKey(serial, false) || steps.year != BreakdownKey(serial, true)) {
            return jdn;
        }
    }
    return -1;
}

TEST(MonthAndYearOfDay, AgreesWithTheBreakdown) {
    EXPECT_EQ(FirstStepMismatch(0, kYear9999End, 1), -1);
    EXPECT_EQ(FirstStepMismatch(kYear9999End, kTopJulianDay, 997), -1);
    EXPECT_EQ(FirstStepMismatch(kTopJulianDay - 5000, kTopJulianDay, 1), -1);
}

// Dates that each take a different way through a lane: the two calendars and
// the reform between them, era and century edges, both ends of the range and
// past them, the rounding of the first addition, NaN and infinities.
std::vector<double> Hostile() {
    const double inf = std::numeric_limits<double>::infinity();
    const double top = static_cast<double>(kTopJulianDay - kSerialZeroJulianDay);
    const double bottom = static_cast<double>(-kSerialZeroJulianDay);
    return {-115859.0,
            -115858.0,
            -115858.5,
            -115840.0,
            -693595.0,
            -693596.0,
            60.0,
            61.0,
            36585.0,
            73110.0,
            -1.0,
            -0.25,
            -0.0,
            0.0,
            38352.9999999998,
            38352.9999999997,
            bottom,
            bottom - 0.5,
            bottom - 1.0,
            bottom - 1e-9,
            top,
            top + 0.75,
            top + 1.0,
            top + 1e6,
            2147483647.0,
            2147483648.0 - 2415019.0,
            4294967296.0,
            -2147483649.0,
            1e300,
            -1e300,
            std::nan(""),
            -std::nan(""),
            inf,
            -inf,
            std::numeric_limits<double>::denorm_min()};
}

double RandomDate(std::mt19937_64& rng, const std::vector<double>& hostile) {
    switch (rng() % 4) {
        case 0:
            return hostile[rng() % hostile.size()];
        case 1:  // within a few years of the reform
            return -115858.0 + static_cast<double>(rng() % 4000) - 2000.0 + 0.5;
        default:  // anywhere in the range, at any time of day
            return static_cast<double>(static_cast<int64_t>(rng() % static_cast<uint64_t>(kTopJulianDay + 1)) -
                                       kSerialZeroJulianDay) +
                   static_cast<double>(rng() % 4) * 0.25;
    }
}

class BlockKeyKernel : public KernelTableTest {
protected:
    void Keys(const double* dates, int32_t n, bool byYear, int32_t* keys) const {
        Kernels().blockKeys(dates, n, byYear, keys);
    }
};

TEST_P(BlockKeyKernel, BlocksOfEveryLengthAgreeWithTheBreakdown) {
    const std::vector<double> hostile = Hostile();
    std::mt19937_64 rng(1582);
    // Every length up to twice the widest lanes, and either side of the
    // chunks of 64 dates that the kernels leave their odd lanes to.
    std::vector<int32_t> lengths = {63, 64, 65, 79, 80, 81, 127, 128, 129, 136};
    for (int32_t n = 1; n <= 2 * 8 + 1; ++n) {
        lengths.push_back(n);
    }
    for (const int32_t n : lengths) {
        for (int round = 0; round < 3000; ++round) {
            std::vector<double> dates(static_cast<size_t>(n));
            for (double& d : dates) {
                d = RandomDate(rng, hostile);
            }
            for (const bool byYear : {false, true}) {
                // Guards either side catch a write past the block.
                std::vector<int32_t> keys(static_cast<size_t>(n) + 2, 77);
                Keys(dates.data(), n, byYear, keys.data() + 1);
                ASSERT_EQ(keys.front(), 77);
                ASSERT_EQ(keys.back(), 77);
                for (int32_t j = 0; j < n; ++j) {
                    ASSERT_EQ(keys[j + 1], BreakdownKey(dates[j], byYear))
                        << "date " << dates[j] << " in lane " << j << " of " << n << (byYear ? ", by year" : "");
                }
            }
        }
    }
}

TEST_P(BlockKeyKernel, EveryHostileDateInEveryLane) {
    const std::vector<double> hostile = Hostile();
    constexpr int32_t kLanes = 2 * 64 + 8;  // across two chunks and a group
    for (const double date : hostile) {
        for (const double around : {38353.0, -115860.0, std::nan("")}) {
            for (int32_t lane = 0; lane < kLanes; ++lane) {
                std::vector<double> dates(kLanes, around);
                dates[lane] = date;
                for (const bool byYear : {false, true}) {
                    int32_t keys[kLanes];
                    Keys(dates.data(), kLanes, byYear, keys);
                    for (int32_t j = 0; j < kLanes; ++j) {
                        ASSERT_EQ(keys[j], BreakdownKey(dates[j], byYear)) << dates[j] << " lane " << j;
                    }
                }
            }
        }
    }
}

TEST_P(BlockKeyKernel, AnyBitPatternAgreesWithTheBreakdown) {
    std::mt19937_64 rng(146097);
    std::vector<double> dates(100003);
    for (double& d : dates) {
        const uint64_t bits = rng();
        std::memcpy(&d, &bits, sizeof d);
    }
    for (const bool byYear : {false, true}) {
        std::vector<int32_t> keys(dates.size());
        Keys(dates.data(), static_cast<int32_t>(dates.size()), byYear, keys.data());
        for (size_t j = 0; j < dates.size(); ++j) {
            ASSERT_EQ(keys[j], BreakdownKey(dates[j], byYear)) << dates[j];
        }
    }
}

OMBRISK_FOR_EACH_KERNEL_TABLE(BlockKeyKernel);

// On an x86 build the SSE2 kernel is always there, and the AVX2 one wherever
// the CPU has it: a build that dropped them would pass the tests above
// without running them.
TEST(BlockKeyKernels, X86BuildsCarryTheVectorOnes) {
#if defined(__SSE2__)
    EXPECT_NE(ombrisk::FindKernels("sse2"), nullptr);
#if !OMBRISK_WITHOUT_AVX2
    EXPECT_EQ(ombrisk::FindKernels("avx2") != nullptr, static_cast<bool>(__builtin_cpu_supports("avx2")));
    EXPECT_STREQ(ombrisk::ChooseKernels().name, __builtin_cpu_supports("avx2") ? "avx2" : "sse2");
#endif
#else
    GTEST_SKIP() << "not an x86 build";
#endif
}

}  // namespace
