// Runs a call under the default floating-point environment, whatever the host
// set: round to nearest, every exception masked, no flush-to-zero, and puts
// the host's control and status back when the call returns.
#ifndef OMBRISK_FP_GUARD_H
#define OMBRISK_FP_GUARD_H

#if !defined(__SSE2__)
#include <cfenv>
#endif

namespace ombrisk {

#if defined(__SSE2__)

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

// Elsewhere (aarch64: FPCR and FPSR) through <cfenv>, whose default
// environment is the same: round to nearest, no traps, no flush-to-zero.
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
