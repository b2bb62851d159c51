// Runs a call under the default floating-point environment, whatever the host
// set: round to nearest, every exception masked, no flush-to-zero, and puts
// the host's control and status back when the call returns.
#ifndef OMBRISK_FP_GUARD_H
#define OMBRISK_FP_GUARD_H

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__SSE2__))
#define OMBRISK_FP_GUARD_MXCSR 1
#else
#include <cfenv>
#endif

namespace ombrisk {

#if defined(OMBRISK_FP_GUARD_MXCSR)

// All the library's arithmetic is SSE2 scalar code (never x87, on 32-bit x86
// too), so MXCSR is the whole environment that it depends on.
class FpGuard {
public:
    FpGuard() {
        __asm__ volatile("stmxcsr %0" : "=m"(saved_));
        const unsigned defaults = kDefaultMxcsr;
        __asm__ volatile("ldmxcsr %0" : : "m"(defaults) : "memory");
    }
    ~FpGuard() { __asm__ volatile("ldmxcsr %0" : : "m"(saved_) : "memory"); }
    FpGuard(const FpGuard&) = delete;
    FpGuard& operator=(const FpGuard&) = delete;

private:
    // Every exception masked, round to nearest, no flush-to-zero or
    // denormals-are-zero, no flags raised.
    static constexpr unsigned kDefaultMxcsr = 0x1F80;
    unsigned saved_;
};

#else

class FpGuard {
public:
    FpGuard() {
        std::fegetenv(&saved_);
        std::fesetenv(FE_DFL_ENV);
    }
    ~FpGuard() { std::fesetenv(&saved_); }
    FpGuard(const FpGuard&) = delete;
    FpGuard& operator=(const FpGuard&) = delete;

private:
    std::fenv_t saved_;
};

#endif

}  // namespace ombrisk

#endif
