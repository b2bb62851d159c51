// Time per entry of both functions on typical series, against the least
// memory traffic any implementation must make (the floor) and against the
// plain reference walk; prints a summary table of the ratios at the end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fp_guard.h"
#include "ombrisk.h"
#include "reference_walk.h"

namespace {

using ombrisk_test::Figure;

struct Series {
    std::vector<double> dates, values, results;
};

const char* const kWorkloads[] = {"daily", "intraday", "monthly", "unsorted"};
const int64_t kSizes[] = {1000, 100000, 10000000};

Series Make(const std::string& workload, int64_t n) {
    Series s;
    s.dates.resize(n);
    s.values.resize(n);
    s.results.assign(n, 0.0);  // touched once, so no run pays for page faults
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double price = 100.0;
    for (int64_t i = 0; i < n; ++i) {
        const auto k = static_cast<double>(i);
        if (workload == "daily") {
            s.dates[i] = 2.0 + k;  // every day from 1 January 1900
        } else if (workload == "intraday") {
            // 390 one-minute entries per day, 09:30 to 16:00.
            s.dates[i] = 2.0 + static_cast<double>(i / 390) + (570.0 + static_cast<double>(i % 390)) / 1440.0;
        } else if (workload == "monthly") {
            s.dates[i] = 16.0 + 30.436875 * k;  // around the 15th of every month
        } else {
            s.dates[i] = 2.0 + unit(rng) * 73049.0;  // anywhere from 1900 to 2100
        }
        price *= 1.0 + (unit(rng) - 0.5) * 0.02;
        s.values[i] = price;
    }
    return s;
}

Series& Get(const std::string& workload, int64_t n) {
    static std::map<std::pair<std::string, int64_t>, std::unique_ptr<Series>> cache;
    auto& slot = cache[{workload, n}];
    if (!slot) {
        slot = std::make_unique<Series>(Make(workload, n));
    }
    return *slot;
}

void SetCounters(benchmark::State& state, int64_t n) {
    state.counters["per_entry"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void Floor(benchmark::State& state, std::string workload, int64_t n) {
    Series& s = Get(workload, n);
    for (auto _ : state) {
        const double* d = s.dates.data();
        const double* v = s.values.data();
        double* r = s.results.data();
        for (int64_t i = 0; i < n; ++i) {
            r[i] = d[i] + v[i];
        }
        benchmark::ClobberMemory();
    }
    SetCounters(state, n);
}

constexpr double kReference = 2.5;

void Library(benchmark::State& state, Figure kind, int32_t endOnly, std::string workload, int64_t n) {
    Series& s = Get(workload, n);
    for (auto _ : state) {
        if (kind == Figure::Relative) {
            Ombrisk(s.dates.data(), s.values.data(), s.results.data(), static_cast<int32_t>(n), 0, endOnly);
        } else {
            Ombrisk2(s.dates.data(), s.values.data(), s.results.data(), static_cast<int32_t>(n), 0, endOnly,
                     kReference);
        }
        benchmark::ClobberMemory();
    }
    SetCounters(state, n);
}

void Reference(benchmark::State& state, Figure kind, int32_t endOnly, std::string workload, int64_t n) {
    Series& s = Get(workload, n);
    for (auto _ : state) {
        ombrisk_test::ReferenceWalk(kind, s.dates.data(), s.values.data(), s.results.data(), static_cast<int32_t>(n),
                                    0, endOnly, kReference);
        benchmark::ClobberMemory();
    }
    SetCounters(state, n);
}

void Guard(benchmark::State& state) {
    for (auto _ : state) {
        const ombrisk::FpGuard guard;
        benchmark::ClobberMemory();
    }
}

// Keeps each run's time per iteration, for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                nanoseconds_[run.benchmark_name()] = run.GetAdjustedRealTime() * Multiplier(run.time_unit);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintSummary() const {
        std::printf("\n%-10s %9s  %-17s %12s %10s %12s\n", "workload", "entries", "function", "ns/entry",
                    "vs floor", "vs plain");
        for (const char* w : kWorkloads) {
            for (int64_t n : kSizes) {
                const std::string suffix = std::string("/") + w + "/" + std::to_string(n);
                const double floor = Find("floor" + suffix);
                if (floor <= 0) {
                    continue;
                }
                std::printf("%-10s %9lld  %-17s %12.3f %10s %12s\n", w, static_cast<long long>(n), "floor",
                            floor / static_cast<double>(n), "1.00", "");
                for (const char* f : {"Ombrisk", "Ombrisk2"}) {
                    for (const char* p : {"all", "end"}) {
                        const std::string name = std::string(f) + "/" + p + suffix;
                        const double t = Find(name);
                        const double plain = Find("plain/" + name);
                        if (t <= 0) {
                            continue;
                        }
                        std::printf("%-10s %9lld  %-17s %12.3f %10.2f %11.1fx\n", w, static_cast<long long>(n),
                                    (std::string(f) + " " + p).c_str(), t / static_cast<double>(n), t / floor,
                                    plain > 0 ? plain / t : 0.0);
                    }
                }
            }
        }
        const double guard = Find("fp_guard");
        const double small = Find("Ombrisk/all/daily/1000");
        if (guard > 0 && small > 0) {
            std::printf("\nfloating-point guard: %.2f ns per call, %.2f%% of Ombrisk on 1000 daily entries\n", guard,
                        100.0 * guard / small);
        }
    }

private:
    static double Multiplier(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond: return 1e9;
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kMicrosecond: return 1e3;
            default: return 1.0;
        }
    }
    double Find(const std::string& name) const {
        const auto it = nanoseconds_.find(name);
        return it == nanoseconds_.end() ? 0.0 : it->second;
    }
    std::map<std::string, double> nanoseconds_;
};

void RegisterAll() {
    benchmark::RegisterBenchmark("fp_guard", Guard);
    for (const char* w : kWorkloads) {
        for (int64_t n : kSizes) {
            const std::string suffix = std::string("/") + w + "/" + std::to_string(n);
            benchmark::RegisterBenchmark(("floor" + suffix).c_str(), Floor, w, n);
            for (const Figure kind : {Figure::Relative, Figure::Scaled}) {
                for (const int32_t endOnly : {0, 1}) {
                    const std::string name = std::string(kind == Figure::Relative ? "Ombrisk" : "Ombrisk2") +
                                             (endOnly ? "/end" : "/all") + suffix;
                    benchmark::RegisterBenchmark(name.c_str(), Library, kind, endOnly, w, n);
                    benchmark::RegisterBenchmark(("plain/" + name).c_str(), Reference, kind, endOnly, w, n);
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}
