// Checks the key cursor against the date breakdown on every day of the
// calendar's range, in order, at three times of day, for months and years:
// 2.1e9 days, about half a minute on 15 cores. Run by hand after a change to the
// key code (build/native/bin/whole_range_check); the test suite checks a
// sample of the same.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "cursor_check.h"

using namespace ombrisk_test;

int main() {
    const int64_t parts = std::max(1u, std::thread::hardware_concurrency());
    std::vector<int64_t> mismatch(static_cast<size_t>(parts), -1);
    std::vector<std::thread> threads;
    for (int64_t p = 0; p < parts; ++p) {
        threads.emplace_back([&, p] {
            mismatch[static_cast<size_t>(p)] =
                FirstMismatchInOrder(kTopJulianDay * p / parts, kTopJulianDay * (p + 1) / parts);
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (int64_t m : mismatch) {
        if (m != -1) {
            std::printf("Julian Day %lld: a key from the cursor or a block key kernel differs from the breakdown's\n",
                        static_cast<long long>(m));
            return 1;
        }
    }
    std::printf(
        "every day from Julian Day 0 to %lld: the cursor and every block key kernel this CPU has agree with the breakdown\n",
        static_cast<long long>(kTopJulianDay));
    return 0;
}
