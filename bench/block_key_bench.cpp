// Time per date of the key path alone. Each block key kernel on dates in no
// order from 1900 to 2100 (the unsorted workload's), in blocks of 256 as the
// walk hands them over, against a loop that only reads the dates and writes
// one int per date; and the cursor on sorted daily dates, span by span as
// the walk takes them, against a loop that only reads them; and the key
// array of both, as results inside dates need it. Builds for every
// target, like the timing host; the best and the median of several runs.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "kernels.h"
#include "key_cursor.h"
#include "key_array.h"
#include "tuning.h"

namespace {

constexpr int32_t kBlock = ombrisk::tuning::kKeyBlock;
constexpr int kRuns = 9;

double Seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Best and median nanoseconds per date of `pass` over n dates, repeated so
// that each run lasts a few tens of milliseconds.
template <class Pass>
void Time(const char* name, int32_t n, Pass pass) {
    const int repeat = std::max(1, 20000000 / n);
    std::vector<double> runs;
    pass();  // warm
    for (int r = 0; r < kRuns; ++r) {
        const double start = Seconds();
        for (int k = 0; k < repeat; ++k) {
            pass();
        }
        runs.push_back((Seconds() - start) * 1e9 / (static_cast<double>(n) * repeat));
    }
    std::sort(runs.begin(), runs.end());
    std::printf("%-14s %9d  %8.3f  %8.3f\n", name, n, runs.front(), runs[kRuns / 2]);
}

}  // namespace

int main() {
    const ombrisk::Kernels& chosen = ombrisk::ChooseKernels();
    const ombrisk::KernelList kernels = ombrisk::AllKernels();
    std::printf("%-14s %9s  %8s  %8s   (ns per date)\n", "kernel", "dates", "best", "median");
    for (const int32_t n : {100000, 10000000}) {
        std::vector<double> daily(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            daily[static_cast<size_t>(i)] = 2.0 + i;
        }
        volatile double readSink = 0.0;
        Time("read daily", n, [&] {
            double sum = 0.0;
            for (int32_t i = 0; i < n; ++i) {
                sum += daily[static_cast<size_t>(i)];
            }
            readSink = readSink + sum;
        });
        for (const bool byYear : {false, true}) {
            volatile int32_t spans = 0;
            Time(byYear ? "cursor year" : "cursor month", n, [&] {
                ombrisk::PeriodKeyCursor cursor(byYear, chosen);
                int32_t count = 0;
                for (int32_t i = 0; i < n; ++count) {
                    cursor.KeyOf(daily[static_cast<size_t>(i)]);
                    ++i;
                    i += cursor.CountInSpan(daily.data() + i, n - i);
                }
                spans = spans + count;
            });
        }

        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<double> dates(static_cast<size_t>(n));
        for (double& d : dates) {
            d = 2.0 + unit(rng) * 73049.0;
        }
        std::vector<int32_t> keys(dates.size());
        volatile int32_t sink = 0;
        Time("read+write", n, [&] {
            for (int32_t i = 0; i < n; ++i) {
                keys[static_cast<size_t>(i)] = dates[static_cast<size_t>(i)] > 40000.0 ? 1 : 0;
            }
            sink = sink + keys[static_cast<size_t>(n / 2)];
        });
        // The key array that results inside dates need, month keys.
        Time("array unsorted", n, [&] {
            ombrisk::ComputePeriodKeys(chosen, dates.data(), n, false, keys.data());
            sink = sink + keys[static_cast<size_t>(n / 2)];
        });
        Time("array daily", n, [&] {
            ombrisk::ComputePeriodKeys(chosen, daily.data(), n, false, keys.data());
            sink = sink + keys[static_cast<size_t>(n / 2)];
        });
        for (int32_t kernel = kernels.count - 1; kernel >= 0; --kernel) {
            const ombrisk::Kernels& k = kernels.first[kernel];
            if (!k.runsHere()) {
                std::printf("%-14s not on this CPU\n", k.name);
                continue;
            }
            for (const bool byYear : {false, true}) {
                char name[32];
                std::snprintf(name, sizeof name, "%s %s", k.name, byYear ? "year" : "month");
                Time(name, n, [&] {
                    for (int32_t i = 0; i < n; i += kBlock) {
                        k.blockKeys(dates.data() + i, std::min(kBlock, n - i), byYear, keys.data() + i);
                    }
                    sink = sink + keys[static_cast<size_t>(n / 2)];
                });
            }
        }
    }
    return 0;
}
