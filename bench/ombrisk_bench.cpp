// Times both exported functions, called through the shipped library (the .so
// or Ombrisk.dll), on four typical series, against the floor (read dates[i]
// and values[i], write results[i]: the least memory traffic any
// implementation makes) and against the literal walk (every key into a
// scratch array, then one walk). Builds for Linux and both Windows targets,
// so that one table compares them; scripts/bench runs the three.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "ombrisk.h"
#include "reference_walk.h"

namespace {

using ombrisk_test::Figure;

#if defined(_WIN64)
const char* const kTarget = "win64";
#elif defined(_WIN32)
const char* const kTarget = "win32";
#else
const char* const kTarget = "native";
#endif

// Wine and Windows: the performance counter itself, not a wrapper round it.
#if defined(_WIN32)
const char* const kClockName = "QueryPerformanceCounter";
double CounterSeconds() {
    static const double period = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return 1.0 / static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * period;
}
#else
const char* const kClockName = "steady_clock";
double CounterSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
#endif

// The smallest step the clock shows, over a few hundred tries.
double ClockResolution() {
    double best = 1.0;
    for (int i = 0; i < 500; ++i) {
        const double a = CounterSeconds();
        double b = CounterSeconds();
        while (b == a) {
            b = CounterSeconds();
        }
        best = std::min(best, b - a);
    }
    return best;
}

const char* const kWorkloads[] = {"daily", "intraday", "monthly", "unsorted"};
constexpr double kReference = 2.5;

struct Series {
    std::vector<double> dates, values, results;
};

Series Make(const std::string& workload, int64_t n) {
    Series s;
    s.dates.resize(static_cast<size_t>(n));
    s.values.resize(static_cast<size_t>(n));
    s.results.assign(static_cast<size_t>(n), 0.0);  // touched once, so no run pays for page faults
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double price = 100.0;
    for (int64_t i = 0; i < n; ++i) {
        const auto k = static_cast<double>(i);
        double& date = s.dates[static_cast<size_t>(i)];
        if (workload == "daily") {
            date = 2.0 + k;  // every day from 1 January 1900
        } else if (workload == "intraday") {
            // 390 one-minute entries per day, 09:30 to 16:00.
            date = 2.0 + static_cast<double>(i / 390) + (570.0 + static_cast<double>(i % 390)) / 1440.0;
        } else if (workload == "monthly") {
            date = 16.0 + 30.436875 * k;  // around the 15th of every month
        } else {
            date = 2.0 + unit(rng) * 73049.0;  // anywhere from 1900 to 2100
        }
        price *= 1.0 + (unit(rng) - 0.5) * 0.02;
        s.values[static_cast<size_t>(i)] = price;
    }
    return s;
}

// Out of line, so that the compiler cannot drop or merge the stores.
__attribute__((noinline)) void Floor(const double* d, const double* v, double* r, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        r[i] = d[i] + v[i];
    }
}

void CallLibrary(Figure kind, int32_t endOnly, Series& s) {
    const auto n = static_cast<int32_t>(s.dates.size());
    if (kind == Figure::Relative) {
        Ombrisk(s.dates.data(), s.values.data(), s.results.data(), n, 0, endOnly);
    } else {
        Ombrisk2(s.dates.data(), s.values.data(), s.results.data(), n, 0, endOnly, kReference);
    }
}

void CallLiteral(Figure kind, int32_t endOnly, Series& s) {
    ombrisk_test::ReferenceWalk(kind, s.dates.data(), s.values.data(), s.results.data(),
                                static_cast<int32_t>(s.dates.size()), 0, endOnly, kReference);
}

struct Options {
    std::vector<int64_t> sizes{1000, 10000000};
    std::vector<std::string> workloads{std::begin(kWorkloads), std::end(kWorkloads)};
    int repetitions = 5;
    int literalRepetitions = 3;
    double minSample = 0.05;  // seconds
    std::string tsv;
};

// One timed thing: the best time of a call over the repetitions, and all of
// them, for the spread.
struct Job {
    Job(std::string n, std::function<void()> c, bool l) : name(std::move(n)), call(std::move(c)), literal(l) {}

    std::string name;
    std::function<void()> call;
    bool literal;
    int64_t callsPerSample = 1;
    std::vector<double> samples;  // seconds per call

    double Best() const { return *std::min_element(samples.begin(), samples.end()); }
    // How far the median lies above the best: the run's noise on this figure.
    double Spread() const {
        std::vector<double> s = samples;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2] / s.front() - 1.0;
    }
};

double TimeCalls(const std::function<void()>& call, int64_t calls) {
    const double start = CounterSeconds();
    for (int64_t i = 0; i < calls; ++i) {
        call();
    }
    return (CounterSeconds() - start) / static_cast<double>(calls);
}

const char* FigureName(Figure kind, int32_t endOnly) {
    if (kind == Figure::Relative) {
        return endOnly ? "Ombrisk end" : "Ombrisk all";
    }
    return endOnly ? "Ombrisk2 end" : "Ombrisk2 all";
}

// The library must give the literal walk's bits, or its time means nothing.
bool SameBits(Figure kind, int32_t endOnly, Series& s) {
    std::fill(s.results.begin(), s.results.end(), 0.0);
    CallLiteral(kind, endOnly, s);
    const std::vector<double> expected = s.results;
    std::fill(s.results.begin(), s.results.end(), 0.0);
    CallLibrary(kind, endOnly, s);
    return std::memcmp(expected.data(), s.results.data(), expected.size() * sizeof(double)) == 0;
}

struct Row {
    std::string workload;
    int64_t entries;
    std::string figure;
    double nsPerEntry, vsFloor, vsLiteral, spread;
};

// Every figure of one series, repetitions interleaved so that the floor and
// the figures compared with it see the same machine.
bool RunSeries(const Options& o, const std::string& workload, int64_t n, std::vector<Row>& rows) {
    Series s = Make(workload, n);
    bool exact = true;
    std::vector<Job> jobs;
    jobs.emplace_back(
        "floor", [&s, n] { Floor(s.dates.data(), s.values.data(), s.results.data(), n); }, false);
    for (const Figure kind : {Figure::Relative, Figure::Scaled}) {
        for (const int32_t endOnly : {0, 1}) {
            if (!SameBits(kind, endOnly, s)) {
                std::fprintf(stderr, "%s on %s/%lld: the results differ from the literal walk's\n",
                             FigureName(kind, endOnly), workload.c_str(), static_cast<long long>(n));
                exact = false;
            }
            jobs.emplace_back(
                FigureName(kind, endOnly), [&s, kind, endOnly] { CallLibrary(kind, endOnly, s); }, false);
            jobs.emplace_back(
                std::string("literal ") + FigureName(kind, endOnly),
                [&s, kind, endOnly] { CallLiteral(kind, endOnly, s); }, true);
        }
    }
    for (Job& job : jobs) {
        const double once = TimeCalls(job.call, 1);  // also the warm-up
        job.callsPerSample = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(o.minSample / std::max(once, 1e-9))));
    }
    for (int rep = 0; rep < o.repetitions; ++rep) {
        for (Job& job : jobs) {
            if (!job.literal || rep < o.literalRepetitions) {
                job.samples.push_back(TimeCalls(job.call, job.callsPerSample));
            }
        }
    }
    const double floor = jobs[0].Best();
    const auto perEntry = [n](double seconds) { return seconds * 1e9 / static_cast<double>(n); };
    rows.push_back({workload, n, "floor", perEntry(floor), 1.0, 0.0, jobs[0].Spread()});
    for (size_t j = 1; j < jobs.size(); j += 2) {
        const double t = jobs[j].Best();
        rows.push_back({workload, n, jobs[j].name, perEntry(t), t / floor, jobs[j + 1].Best() / t, jobs[j].Spread()});
    }
    return exact;
}

bool ParseList(const char* text, std::vector<std::string>& out) {
    out.clear();
    std::string item;
    for (const char* p = text;; ++p) {
        if (*p == ',' || *p == '\0') {
            if (item.empty()) {
                return false;
            }
            out.push_back(item);
            item.clear();
            if (*p == '\0') {
                return true;
            }
        } else {
            item += *p;
        }
    }
}

bool ParseCount(const std::string& text, int64_t low, int64_t high, int64_t& out) {
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high) {
        return false;
    }
    out = v;
    return true;
}

const char* const kUsage =
    "usage: ombrisk_bench [--sizes N,N...] [--workloads daily,intraday,monthly,unsorted]\n"
    "                     [--repetitions R] [--literal-repetitions R] [--min-sample-ms MS] [--tsv FILE]\n"
    "Times Ombrisk and Ombrisk2 per entry against the floor and the literal walk;\n"
    "each figure is the best of R repetitions (default 5, the literal walk 3), of\n"
    "samples that last at least MS milliseconds (default 50). --tsv also writes\n"
    "the table as tab-separated rows.\n";

// Returns 0 when the options are good, else the exit status.
int ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "ombrisk_bench: %s needs a value\n%s", arg.c_str(), kUsage);
            return 2;
        }
        const char* value = argv[++i];
        std::vector<std::string> items;
        int64_t number = 0;
        bool good = true;
        if (arg == "--sizes") {
            good = ParseList(value, items);
            o.sizes.clear();
            for (const std::string& item : items) {
                good = good && ParseCount(item, 1, INT32_MAX, number);
                o.sizes.push_back(number);
            }
        } else if (arg == "--workloads") {
            good = ParseList(value, o.workloads);
            for (const std::string& w : o.workloads) {
                good = good && std::find(std::begin(kWorkloads), std::end(kWorkloads), w) != std::end(kWorkloads);
            }
        } else if (arg == "--repetitions" || arg == "--literal-repetitions") {
            good = ParseCount(value, 1, 1000, number);
            (arg == "--repetitions" ? o.repetitions : o.literalRepetitions) = static_cast<int>(number);
        } else if (arg == "--min-sample-ms") {
            good = ParseCount(value, 1, 60000, number);
            o.minSample = static_cast<double>(number) / 1000.0;
        } else if (arg == "--tsv") {
            o.tsv = value;
        } else {
            std::fprintf(stderr, "ombrisk_bench: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
        if (!good) {
            std::fprintf(stderr, "ombrisk_bench: bad value for %s: \"%s\"\n%s", arg.c_str(), value, kUsage);
            return 2;
        }
    }
    o.literalRepetitions = std::min(o.literalRepetitions, o.repetitions);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (const int status = ParseOptions(argc, argv, o)) {
        return status;
    }
    std::printf("%s: clock %s, resolution %.0f ns; best of %d repetitions (literal walk %d), samples >= %.0f ms\n",
                kTarget, kClockName, ClockResolution() * 1e9, o.repetitions, o.literalRepetitions, o.minSample * 1e3);
    std::printf("%-10s %9s  %-13s %9s %9s %11s %7s\n", "workload", "entries", "figure", "ns/entry", "vs floor",
                "vs literal", "spread");
    std::fflush(stdout);

    std::vector<Row> rows;
    bool exact = true;
    for (const std::string& w : o.workloads) {
        for (const int64_t n : o.sizes) {
            const size_t first = rows.size();
            try {
                exact = RunSeries(o, w, n, rows) && exact;
            } catch (const std::bad_alloc&) {
                std::fprintf(stderr, "ombrisk_bench: not enough memory for %s series of %lld entries\n", w.c_str(),
                             static_cast<long long>(n));
                return 1;
            }
            for (size_t r = first; r < rows.size(); ++r) {
                const Row& row = rows[r];
                char literal[32] = "";
                if (row.vsLiteral > 0) {
                    std::snprintf(literal, sizeof literal, "%.1fx", row.vsLiteral);
                }
                std::printf("%-10s %9lld  %-13s %9.3f %9.2f %11s %6.0f%%\n", row.workload.c_str(),
                            static_cast<long long>(row.entries), row.figure.c_str(), row.nsPerEntry, row.vsFloor,
                            literal, row.spread * 100.0);
            }
            std::fflush(stdout);
        }
    }

    // The fixed cost of a call: the export, the floating-point guard, no entries.
    double empty = 1.0;
    for (int rep = 0; rep < o.repetitions; ++rep) {
        empty = std::min(empty, TimeCalls([] { Ombrisk(nullptr, nullptr, nullptr, 0, 0, 0); }, 1000000));
    }
    std::printf("empty call (count 0): %.1f ns\n", empty * 1e9);
    for (const Row& row : rows) {
        if (row.workload == "daily" && row.entries == 1000 && row.figure == "Ombrisk all") {
            std::printf("  %.1f%% of Ombrisk on 1000 daily entries\n", 100.0 * empty / (row.nsPerEntry * 1e-9 * 1000));
        }
    }

    if (!o.tsv.empty()) {
        std::FILE* f = std::fopen(o.tsv.c_str(), "wb");
        if (f == nullptr) {
            std::fprintf(stderr, "ombrisk_bench: cannot write %s: %s\n", o.tsv.c_str(), std::strerror(errno));
            return 1;
        }
        std::fprintf(f, "target\t%s\nempty_call_ns\t%.2f\n", kTarget, empty * 1e9);
        for (const Row& row : rows) {
            std::fprintf(f, "row\t%s\t%lld\t%s\t%.4f\t%.4f\t%.4f\t%.4f\n", row.workload.c_str(),
                         static_cast<long long>(row.entries), row.figure.c_str(), row.nsPerEntry, row.vsFloor,
                         row.vsLiteral, row.spread);
        }
        std::fclose(f);
    }
    return exact ? 0 : 1;
}
