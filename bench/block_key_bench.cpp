// Time per date of each block key kernel alone, on dates in no order from
// 1900 to 2100 (the unsorted workload's), in blocks as the walk hands them
// over, against a loop that only reads the dates and writes the keys.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "block_key.h"

namespace {

using ombrisk::KeyKernel;

constexpr int32_t kBlock = 128;

const std::vector<double>& Dates(int64_t n) {
    static std::vector<double> dates;
    if (static_cast<int64_t>(dates.size()) != n) {
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        dates.resize(static_cast<size_t>(n));
        for (double& d : dates) {
            d = 2.0 + unit(rng) * 73049.0;
        }
    }
    return dates;
}

void Copy(benchmark::State& state) {
    const auto& dates = Dates(state.range(0));
    std::vector<int32_t> keys(dates.size());
    for (auto _ : state) {
        for (size_t i = 0; i < dates.size(); ++i) {
            keys[i] = static_cast<int32_t>(dates[i] > 40000.0);
        }
        benchmark::DoNotOptimize(keys.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns/date"] = benchmark::Counter(static_cast<double>(state.iterations() * dates.size()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Kernel(benchmark::State& state, KeyKernel kernel, bool byYear) {
    if (!ombrisk::HasKeyKernel(kernel)) {
        state.SkipWithError("not on this CPU");
        return;
    }
    const auto& dates = Dates(state.range(0));
    const auto n = static_cast<int32_t>(dates.size());
    std::vector<int32_t> keys(dates.size());
    for (auto _ : state) {
        for (int32_t i = 0; i < n; i += kBlock) {
            ombrisk::BlockKeysWith(kernel, dates.data() + i, n - i < kBlock ? n - i : kBlock, byYear, keys.data() + i);
        }
        benchmark::DoNotOptimize(keys.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns/date"] = benchmark::Counter(static_cast<double>(state.iterations() * dates.size()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(Copy)->Arg(100000)->Arg(10000000);
BENCHMARK_CAPTURE(Kernel, scalar_month, KeyKernel::Scalar, false)->Arg(100000)->Arg(10000000);
BENCHMARK_CAPTURE(Kernel, sse2_month, KeyKernel::Sse2, false)->Arg(100000)->Arg(10000000);
BENCHMARK_CAPTURE(Kernel, sse2_year, KeyKernel::Sse2, true)->Arg(100000)->Arg(10000000);
BENCHMARK_CAPTURE(Kernel, avx2_month, KeyKernel::Avx2, false)->Arg(100000)->Arg(10000000);
BENCHMARK_CAPTURE(Kernel, avx2_year, KeyKernel::Avx2, true)->Arg(100000)->Arg(10000000);

}  // namespace

BENCHMARK_MAIN();
