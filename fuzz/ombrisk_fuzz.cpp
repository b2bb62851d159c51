// libFuzzer target: arrays, switches, a reference and the ways the caller's
// arrays may share memory, all from the fuzzer's bytes. Both functions must
// give the plain reference walk's bits, in every array they may have written.
// Ombrisk2 with a zero or NaN reference reads no values, so there the values
// array is null when the offset byte is odd, as the header allows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ombrisk.h"
#include "reference_walk.h"

namespace {

using ombrisk_test::Figure;

enum class Sharing : uint8_t {
    None,                 // three separate arrays
    ValuesAreResults,     // values == results
    DatesAreResults,      // dates == results
    DatesOverlapResults,  // results starts inside or before dates
    DatesAreValues,       // dates == values, results separate
    kCount
};

struct Layout {
    std::vector<double> memory;
    double* dates;
    double* values;
    double* results;
};

constexpr size_t kHeader = 10;
constexpr size_t kEntryBytes = 16;
constexpr size_t kMaxEntries = 4096;

// dates start at n inside [0, 3n); values own [3n, 4n).
Layout MakeLayout(const uint8_t* data, size_t n, uint8_t dateMode, Sharing sharing, int8_t offsetByte) {
    Layout l;
    l.memory.assign(4 * n, 0.0);
    double* dates = l.memory.data() + n;
    double* values = l.memory.data() + 3 * n;
    double serial = 38000.0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* e = data + kHeader + i * kEntryBytes;
        std::memcpy(&values[i], e + 8, 8);
        if (dateMode == 0 || dateMode == 3) {
            std::memcpy(&dates[i], e, 8);
        } else {
            int32_t raw;
            std::memcpy(&raw, e, 4);
            if (dateMode == 1) {
                dates[i] = raw / 16.0;  // scattered over the calendar
            } else {
                serial += (raw % 4096) / 64.0;  // a walk of a few days at a time
                dates[i] = serial;
            }
        }
        dates[n + i] = -7.0;  // what the caller left in a separate results array
    }
    l.dates = dates;
    l.values = values;
    l.results = dates + n;
    switch (sharing) {
        case Sharing::ValuesAreResults:
            l.results = values;
            break;
        case Sharing::DatesAreResults:
            l.results = dates;
            break;
        case Sharing::DatesOverlapResults: {
            const auto span = static_cast<ptrdiff_t>(n);
            l.results = dates + (span > 1 ? offsetByte % span : 0);
            break;
        }
        case Sharing::DatesAreValues:
            l.values = dates;
            break;
        default:
            break;
    }
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader) {
        return 0;
    }
    size_t n = (size - kHeader) / kEntryBytes;
    if (n > kMaxEntries) {
        n = kMaxEntries;
    }
    const uint8_t flags = data[0];
    const int32_t byYear = flags & 1 ? (flags & 0x80 ? -1 : 1) : 0;
    const int32_t endOnly = flags & 2 ? (flags & 0x80 ? 2 : 1) : 0;
    const uint8_t dateMode = (flags >> 2) & 3;  // 0 and 3: raw doubles
    const auto sharing = static_cast<Sharing>(((flags >> 4) & 7) % static_cast<uint8_t>(Sharing::kCount));
    const auto offsetByte = static_cast<int8_t>(data[1]);
    double reference;
    std::memcpy(&reference, data + 2, 8);
    const auto count = static_cast<int32_t>(n);

    for (const Figure kind : {Figure::Relative, Figure::Scaled}) {
        Layout got = MakeLayout(data, n, dateMode, sharing, offsetByte);
        Layout want = MakeLayout(data, n, dateMode, sharing, offsetByte);
        const bool readsNoValues = kind == Figure::Scaled && !(reference < 0.0 || reference > 0.0);
        if (readsNoValues && (offsetByte & 1) != 0 && sharing != Sharing::ValuesAreResults &&
            sharing != Sharing::DatesAreValues) {
            got.values = nullptr;
            want.values = nullptr;
        }
        if (kind == Figure::Relative) {
            Ombrisk(got.dates, got.values, got.results, count, byYear, endOnly);
        } else {
            Ombrisk2(got.dates, got.values, got.results, count, byYear, endOnly, reference);
        }
        ombrisk_test::ReferenceWalk(kind, want.dates, want.values, want.results, count, byYear, endOnly, reference);
        if (n > 0 && std::memcmp(got.memory.data(), want.memory.data(), got.memory.size() * sizeof(double)) != 0) {
            std::abort();
        }
    }
    return 0;
}
