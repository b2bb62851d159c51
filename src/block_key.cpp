#include "block_key.h"

#include "avx_dispatch.h"

namespace ombrisk {

int32_t ClampedKey(double julian, bool byYear) {
    // `!(julian >= 0)` also catches NaN.
    if (!(julian >= 0.0)) {
        return byYear ? -4712 : 1;
    }
    return byYear ? 5874774 : 2;
}

int32_t KeyOfDate(double serial, bool byYear) {
    const double julian = JulianDate(serial);
    const uint32_t day = WholeDay(julian);
    if (!InCalendar(day)) {
        return ClampedKey(julian, byYear);
    }
    const MonthAndYear date = MonthAndYearOfDay(day);
    return byYear ? date.year : date.month;
}

namespace block_key_kernels {

void Scalar(const double* dates, int32_t n, bool byYear, int32_t* keys) {
    for (int32_t j = 0; j < n; ++j) {
        keys[j] = KeyOfDate(dates[j], byYear);
    }
}

}  // namespace block_key_kernels

bool HasKeyKernel(KeyKernel kernel) {
    switch (kernel) {
        case KeyKernel::Scalar:
            return true;
        case KeyKernel::Sse2:
#if defined(__SSE2__)
            return true;
#else
            return false;
#endif
        case KeyKernel::Avx2:
#if OMBRISK_AVX2
            return CpuHasAvx2();
#else
            return false;
#endif
    }
    return false;
}

void BlockKeysWith(KeyKernel kernel, const double* dates, int32_t n, bool byYear, int32_t* keys) {
    switch (kernel) {
        case KeyKernel::Scalar:
            block_key_kernels::Scalar(dates, n, byYear, keys);
            return;
        case KeyKernel::Sse2:
#if defined(__SSE2__)
            block_key_kernels::Sse2(dates, n, byYear, keys);
            return;
#else
            break;
#endif
        case KeyKernel::Avx2:
#if OMBRISK_AVX2
            block_key_kernels::Avx2(dates, n, byYear, keys);
            return;
#else
            break;
#endif
    }
    block_key_kernels::Scalar(dates, n, byYear, keys);
}

void BlockKeys(const double* dates, int32_t n, bool byYear, int32_t* keys) {
#if OMBRISK_AVX2
    if (CpuHasAvx2()) {
        block_key_kernels::Avx2(dates, n, byYear, keys);
        return;
    }
#endif
#if defined(__SSE2__)
    block_key_kernels::Sse2(dates, n, byYear, keys);
#else
    block_key_kernels::Scalar(dates, n, byYear, keys);
#endif
}

}  // namespace ombrisk
