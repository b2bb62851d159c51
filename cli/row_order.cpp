#include "row_order.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <numeric>
#include <thread>
#include <utility>

#include "big_arrays.h"
#include "worker_pool.h"

namespace ombrisk_cli {

namespace {

constexpr double kNanosecondsPerDay = 86'400e9;

// A stamp's nanoseconds into its day, from its serial (within 2^-31 of a
// day of the instant, held back or not) and its tie key.
int64_t Nanoseconds(double into, uint32_t tie) {
    if (tie == kWholeSecondTie) {
        return static_cast<int64_t>(into * 86'400.0 + 0.5) * 1'000'000'000;
    }
    const auto near = static_cast<int64_t>(into * kNanosecondsPerDay + 0.5);
    int64_t delta = (static_cast<int64_t>(tie) - (near & kFractionTieMask)) & kFractionTieMask;
    if (delta > (kFractionTieMask >> 1)) {
        delta -= int64_t{kFractionTieMask} + 1;
    }
    return near + delta;
}

// The sign of ns - into * 86400e9, exactly: where the rounded product
// leaves no difference, its rounding error (Dekker's product) decides.
int SignAgainst(int64_t ns, double into) {
    const double p = into * kNanosecondsPerDay;
    const double difference = static_cast<double>(ns) - p;
    if (difference != 0.0) {
        return difference < 0.0 ? -1 : 1;
    }
    const auto split = [](double x, double& hi, double& lo) {
        const double c = 134217729.0 * x;  // 2^27 + 1
        hi = c - (c - x);
        lo = x - hi;
    };
    double ah, al, bh, bl;
    split(into, ah, al);
    split(kNanosecondsPerDay, bh, bl);
    const double error = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    return error > 0.0 ? -1 : error < 0.0 ? 1 : 0;
}

// A key whose unsigned order is the serials' order (+0 and -0 alike).
uint64_t KeyOf(double x) {
    if (x == 0.0) {
        x = 0.0;
    }
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
}

int BitLength(uint64_t x) {
    int n = 0;
    while (x != 0) {
        ++n;
        x >>= 1;
    }
    return n;
}

// Rows of equal serials into the order of their instants, file order kept
// among equal ones: what the radix sort, which sees only serials, leaves.
void OrderTies(const RowInstants& rows, std::vector<uint32_t>& order) {
    const double* s = rows.serials;
    for (size_t start = 0; start < order.size();) {
        size_t end = start + 1;
        while (end < order.size() && s[order[end]] == s[order[start]]) {
            ++end;
        }
        if (end - start > 1) {
            std::stable_sort(order.begin() + static_cast<ptrdiff_t>(start), order.begin() + static_cast<ptrdiff_t>(end),
                             [&](uint32_t a, uint32_t b) { return TieBefore(s[a], rows.ties[a], rows.ties[b]); });
        }
        start = end;
    }
}

// Every job ends before any failure is passed on: they use what the caller holds.
void WaitAll(std::vector<std::future<void>>& jobs) {
    for (auto& job : jobs) {
        job.wait();
    }
    for (auto& job : jobs) {
        job.get();
    }
}

// An order of n entries, its pages made on the pool's threads first: the
// first touch of fresh memory is most of what zeroing it costs.
std::vector<uint32_t> FreshOrder(size_t n, WorkerPool& pool) {
    std::vector<uint32_t> order;
    ReserveBig(order, n);
    const size_t width = pool.Width();
    if (width > 1) {
        std::vector<std::future<void>> jobs;
        for (size_t t = 0; t < width; ++t) {
            jobs.push_back(pool.Submit([&order, n, width, t] {
                MakePages(order.data() + n * t / width, (n * (t + 1) / width - n * t / width) * sizeof(uint32_t));
            }));
        }
        WaitAll(jobs);
    }
    order.resize(n);
    return order;
}

// A most-significant-digit radix sort of entry numbers by their serials'
// keys, stable: each pass counts, then places the entries in their order.
// The first pass is shared out among threads by slices of the rows, the
// buckets it makes by their sizes.
class RadixSort {
public:
    explicit RadixSort(const double* serials) : s_(serials) {}

    std::vector<uint32_t> Sort(size_t n) {
        // Most of the time goes in reads all over memory: as many threads
        // as the machine has (up to 16) wait for them side by side.
        const unsigned threads =
            n < (size_t{1} << 16) ? 1u : std::max(DefaultThreads(), std::min(16u, std::thread::hardware_concurrency()));
        WorkerPool pool(threads);
        const size_t width = pool.Width();
        const auto slice = [&](size_t t) { return std::make_pair(n * t / width, n * (t + 1) / width); };
        const auto eachSlice = [&](auto job) {
            std::vector<std::future<void>> done;
            for (size_t t = 0; t < width; ++t) {
                done.push_back(pool.Submit([&job, &slice, t] { job(t, slice(t).first, slice(t).second); }));
            }
            WaitAll(done);
        };
        std::vector<std::pair<uint64_t, uint64_t>> ranges(width, {~uint64_t{0}, 0});
        eachSlice([&](size_t t, size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) {
                const uint64_t k = KeyOf(s_[i]);
                ranges[t].first = std::min(ranges[t].first, k);
                ranges[t].second = std::max(ranges[t].second, k);
            }
        });
        uint64_t lo = ~uint64_t{0}, hi = 0;
        for (const auto& [a, b] : ranges) {
            lo = std::min(lo, a);
            hi = std::max(hi, b);
        }
        std::vector<uint32_t> order = FreshOrder(n, pool);
        if (lo == hi) {
            std::iota(order.begin(), order.end(), 0u);
            return order;
        }
        const int bits = BitLength(hi - lo);
        const int shift = bits - std::min(bits, 16);
        const size_t buckets = static_cast<size_t>((hi - lo) >> shift) + 1;
        std::vector<std::vector<size_t>> next(width, std::vector<size_t>(buckets, 0));
        eachSlice([&](size_t t, size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) {
                ++next[t][(KeyOf(s_[i]) - lo) >> shift];
            }
        });
        std::vector<size_t> start(buckets + 1, 0);
        for (size_t b = 0, at = 0; b < buckets; ++b) {
            start[b] = at;
            for (size_t t = 0; t < width; ++t) {
                const size_t count = next[t][b];
                next[t][b] = at;
                at += count;
            }
        }
        start[buckets] = n;
        eachSlice([&](size_t t, size_t from, size_t to) {
            size_t* at = next[t].data();
            for (size_t i = from; i < to; ++i) {
                order[at[(KeyOf(s_[i]) - lo) >> shift]++] = static_cast<uint32_t>(i);
            }
        });
        // The buckets in runs of about equal rows, a job each: their keys
        // read once, side by side, then sorted with them in cache.
        std::vector<std::future<void>> done;
        const size_t share = n / (width * 8) + 1;
        for (size_t b = 0; b < buckets;) {
            size_t e = b + 1;
            while (e < buckets && start[e] - start[b] < share) {
                ++e;
            }
            done.push_back(pool.Submit([this, &order, &start, b, e, lo, shift] {
                RadixSort part(s_);
                uint32_t* const idx = order.data() + start[b];
                part.Keys(idx, start[e] - start[b]);
                for (size_t c = b; c < e; ++c) {
                    const uint64_t bucketLo = lo + (static_cast<uint64_t>(c) << shift);
                    const uint64_t bucketHi = shift == 0 ? bucketLo : bucketLo + ((uint64_t{1} << shift) - 1);
                    part.Pass(part.pairs_.data() + (start[c] - start[b]), start[c + 1] - start[c], bucketLo, bucketHi);
                }
                for (size_t k = 0; k < part.pairs_.size(); ++k) {
                    idx[k] = part.pairs_[k].second;
                }
            }));
            b = e;
        }
        WaitAll(done);
        return order;
    }

private:
    static constexpr size_t kSmall = 384;
    using Keyed = std::pair<uint64_t, uint32_t>;

    // The keys of idx[0, m), next to them: reads all over the serials, a
    // few under way at once.
    void Keys(const uint32_t* idx, size_t m) {
        constexpr size_t kAhead = 16;
        pairs_.resize(m);
        for (size_t k = 0; k < m; ++k) {
            if (k + kAhead < m) {
                __builtin_prefetch(s_ + idx[k + kAhead]);
            }
            pairs_[k] = {KeyOf(s_[idx[k]]), idx[k]};
        }
    }

    // Sorts p[0, m) by key, then entry number (which keeps file order among
    // equal keys); its keys are in [lo, hi] (the top bucket's may be below
    // hi: that costs a pass at most).
    void Pass(Keyed* p, size_t m, uint64_t lo, uint64_t hi) {
        if (m < 2 || lo == hi) {
            return;
        }
        if (m <= kSmall) {
            std::sort(p, p + m);
            return;
        }
        const int bits = BitLength(hi - lo);
        const int digit = std::min(bits, std::min(16, std::max(8, BitLength(m) - 3)));
        const int shift = bits - digit;
        const size_t buckets = static_cast<size_t>((hi - lo) >> shift) + 1;
        std::vector<size_t> start(buckets + 1, 0);
        scratch_.assign(p, p + m);
        for (size_t k = 0; k < m; ++k) {
            ++start[((scratch_[k].first - lo) >> shift) + 1];
        }
        for (size_t b = 0; b < buckets; ++b) {
            start[b + 1] += start[b];
        }
        std::vector<size_t> next(start.begin(), start.end() - 1);
        for (size_t k = 0; k < m; ++k) {
            p[next[(scratch_[k].first - lo) >> shift]++] = scratch_[k];
        }
        for (size_t b = 0; b < buckets; ++b) {
            const uint64_t bucketLo = lo + (static_cast<uint64_t>(b) << shift);
            const uint64_t width = shift == 0 ? 0 : (uint64_t{1} << shift) - 1;
            const uint64_t bucketHi = std::min(hi, bucketLo + width);
            Pass(p + start[b], start[b + 1] - start[b], bucketLo, bucketHi);
        }
    }

    const double* s_;
    std::vector<Keyed> scratch_;
    std::vector<Keyed> pairs_;
};

// Merges ascending runs [at[r], stop[r]), none empty, into `out`: from the
// run whose next row comes first, as many rows as come before the next row
// of any other run, found by galloping, so that long stretches cost no
// more than their copy. Equal instants come in run order.
template <class Before>
void MergeRuns(std::vector<size_t> at, const std::vector<size_t>& stop, Before before, uint32_t* out) {
    const size_t runs = at.size();
    // Run r's next row before run q's: earlier instant, or equal and an earlier run.
    const auto first = [&](size_t r, size_t q) { return before(at[r], at[q]) || (!before(at[q], at[r]) && r < q); };
    std::vector<size_t> heap(runs);
    std::iota(heap.begin(), heap.end(), size_t{0});
    const auto heapAfter = [&](size_t a, size_t b) { return first(b, a); };
    std::make_heap(heap.begin(), heap.end(), heapAfter);
    while (!heap.empty()) {
        const size_t r = heap.front();
        size_t end = stop[r];
        if (heap.size() > 1) {
            size_t q = heap[1];
            if (heap.size() > 2 && first(heap[2], q)) {
                q = heap[2];
            }
            const size_t head = at[q];
            const auto comes = [&](size_t i) { return before(i, head) || (!before(head, i) && r < q); };
            size_t lo = at[r], step = 1;  // comes(lo) holds
            while (lo + step < stop[r] && comes(lo + step)) {
                lo += step;
                step *= 2;
            }
            size_t hi = std::min(lo + step, stop[r]);  // comes(hi) fails, or hi is the run's end
            while (hi - lo > 1) {
                const size_t mid = lo + (hi - lo) / 2;
                (comes(mid) ? lo : hi) = mid;
            }
            end = hi;
        }
        for (size_t i = at[r]; i < end; ++i) {
            *out++ = static_cast<uint32_t>(i);
        }
        at[r] = end;
        std::pop_heap(heap.begin(), heap.end(), heapAfter);
        if (end == stop[r]) {
            heap.pop_back();
        } else {
            std::push_heap(heap.begin(), heap.end(), heapAfter);
        }
    }
}

unsigned WideThreads(size_t n) {
    return n < (size_t{1} << 16) ? 1u : std::max(DefaultThreads(), std::min(16u, std::thread::hardware_concurrency()));
}

// The ascending runs that start at runStarts, merged in parts side by side:
// part j takes from every run the rows from the j-th splitter's instant up
// to the next one's, so that equal instants all fall in one part.
template <class Before>
std::vector<uint32_t> MergeInParts(const std::vector<size_t>& runStarts, size_t n, Before before) {
    const size_t runs = runStarts.size();
    const size_t parts = std::min<size_t>(16, std::max<size_t>(1, n / 8192));
    // Splitters: rows spread over the file, in date order.
    std::vector<size_t> splitters;
    for (size_t j = 1; j < parts; ++j) {
        splitters.push_back(n * j / parts);
    }
    std::sort(splitters.begin(), splitters.end(), [&](size_t a, size_t b) { return before(a, b); });
    // edge[j * runs + r]: where part j starts in run r.
    std::vector<size_t> edge((parts + 1) * runs);
    for (size_t r = 0; r < runs; ++r) {
        const size_t start = runStarts[r], stop = r + 1 < runs ? runStarts[r + 1] : n;
        edge[r] = start;
        edge[parts * runs + r] = stop;
        size_t from = start;
        for (size_t j = 1; j < parts; ++j) {
            const size_t split = splitters[j - 1];
            size_t lo = from, hi = stop;  // the first row of the run not before the splitter
            while (lo < hi) {
                const size_t mid = lo + (hi - lo) / 2;
                if (before(mid, split)) {
                    lo = mid + 1;
                } else {
                    hi = mid;
                }
            }
            edge[j * runs + r] = from = lo;
        }
    }
    std::vector<size_t> offset(parts + 1, 0);
    for (size_t j = 0; j < parts; ++j) {
        offset[j + 1] = offset[j];
        for (size_t r = 0; r < runs; ++r) {
            offset[j + 1] += edge[(j + 1) * runs + r] - edge[j * runs + r];
        }
    }
    WorkerPool pool(WideThreads(n));
    std::vector<uint32_t> order = FreshOrder(n, pool);
    std::vector<std::future<void>> jobs;
    for (size_t j = 0; j < parts; ++j) {
        jobs.push_back(pool.Submit([&, j] {
            std::vector<size_t> at, stop;
            for (size_t r = 0; r < runs; ++r) {
                if (edge[j * runs + r] < edge[(j + 1) * runs + r]) {
                    at.push_back(edge[j * runs + r]);
                    stop.push_back(edge[(j + 1) * runs + r]);
                }
            }
            MergeRuns(std::move(at), stop, before, order.data() + offset[j]);
        }));
    }
    WaitAll(jobs);
    return order;
}

// At most this many runs are merged; more are sorted.
constexpr size_t kMergedRuns = 256;

template <class Before>
std::vector<uint32_t> OrderBy(const RowInstants& rows, Before before) {
    const size_t n = rows.size;
    // The steps back, found in slices side by side: each slice's up to one
    // more than are merged, and whether it has a step up (not newest first).
    struct Steps {
        std::vector<size_t> back;
        bool up = false;
    };
    const size_t slices = n < (size_t{1} << 16) ? 1 : 16;
    std::vector<Steps> steps(slices);
    {
        WorkerPool pool(WideThreads(n));
        std::vector<std::future<void>> jobs;
        for (size_t t = 0; t < slices; ++t) {
            jobs.push_back(pool.Submit([&, t] {
                Steps& found = steps[t];
                for (size_t i = std::max<size_t>(1, n * t / slices), end = n * (t + 1) / slices; i < end; ++i) {
                    if (before(i, i - 1)) {
                        if (found.back.size() <= kMergedRuns) {
                            found.back.push_back(i);
                        } else if (found.up) {
                            break;
                        }
                    } else if (!found.up && before(i - 1, i)) {
                        found.up = true;
                        if (found.back.size() > kMergedRuns) {
                            break;
                        }
                    }
                }
            }));
        }
        WaitAll(jobs);
    }
    std::vector<size_t> runStarts{0};
    bool descending = true;
    for (const Steps& found : steps) {
        descending = descending && !found.up;
        for (const size_t i : found.back) {
            if (runStarts.size() <= kMergedRuns) {
                runStarts.push_back(i);
            }
        }
    }
    if (runStarts.size() == 1) {
        return {};
    }
    if (descending) {
        // Runs of equal instants from the last to the first, each in file order.
        std::vector<uint32_t> order(n);
        size_t k = 0;
        for (size_t end = n; end > 0;) {
            size_t start = end - 1;
            while (start > 0 && !before(end - 1, start - 1)) {
                --start;
            }
            for (size_t i = start; i < end; ++i) {
                order[k++] = static_cast<uint32_t>(i);
            }
            end = start;
        }
        return order;
    }
    if (runStarts.size() <= kMergedRuns) {
        return MergeInParts(runStarts, n, before);
    }
    std::vector<uint32_t> order = RadixSort(rows.serials).Sort(n);
    if (rows.ties != nullptr) {
        OrderTies(rows, order);
    }
    return order;
}

}  // namespace

bool TieBefore(double serial, uint32_t first, uint32_t second) {
    if (first == second) {
        return false;
    }
    const bool firstSerial = first == kSerialTie, secondSerial = second == kSerialTie;
    if (firstSerial && secondSerial) {
        return false;
    }
    // A stamp's serial is on its own day, at or after its midnight, so the
    // part into the day is exact.
    const double into = serial - static_cast<double>(LibraryDay(serial));
    if (firstSerial) {
        return SignAgainst(Nanoseconds(into, second), into) > 0;
    }
    if (secondSerial) {
        return SignAgainst(Nanoseconds(into, first), into) < 0;
    }
    return Nanoseconds(into, first) < Nanoseconds(into, second);
}

std::vector<uint32_t> DateOrder(const RowInstants& rows) {
    const double* s = rows.serials;
    if (rows.ties == nullptr) {
        return OrderBy(rows, [s](size_t a, size_t b) { return s[a] < s[b]; });
    }
    return OrderBy(rows, [&rows](size_t a, size_t b) { return rows.Before(a, b); });
}

}  // namespace ombrisk_cli
