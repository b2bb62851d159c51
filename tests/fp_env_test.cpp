// The host's floating-point environment must change neither the figures nor
// survive the call changed, and no call may raise an exception to the host.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hostile_series.h"
#include "ombrisk.h"
#include "series.h"

namespace {

using ombrisk_test::HostileSeries;
using ombrisk_test::SameBits;

#if defined(__x86_64__) || defined(__i386__)
#define OMBRISK_TEST_FP_STATE 1

struct FpState {
    uint32_t mxcsr;
    uint16_t x87;  // control word; 32-bit x86 only
    bool operator==(const FpState& o) const {
#if defined(__i386__)
        return mxcsr == o.mxcsr && x87 == o.x87;
#else
        return mxcsr == o.mxcsr;
#endif
    }
};

FpState ReadState() {
    FpState s{0, 0};
    __asm__ volatile("stmxcsr %0" : "=m"(s.mxcsr) : : "memory");
#if defined(__i386__)
    __asm__ volatile("fnstcw %0" : "=m"(s.x87) : : "memory");
#endif
    return s;
}

void WriteState(const FpState& s) {
    __asm__ volatile("ldmxcsr %0" : : "m"(s.mxcsr) : "memory");
#if defined(__i386__)
    __asm__ volatile("fldcw %0" : : "m"(s.x87) : "memory");
#endif
}

// MXCSR bits: flags 0-5, denormals-are-zero 6, masks 7-12, rounding 13-14,
// flush-to-zero 15. x87 control: masks 0-5, precision 8-9, rounding 10-11.
constexpr uint32_t kMasked = 0x1F80, kDaz = 0x0040, kFtz = 0x8000, kAllFlags = 0x003F;
constexpr uint32_t kDown = 0x2000, kUp = 0x4000, kTowardZero = 0x6000;
constexpr uint16_t kX87Default = 0x037F, kX87Unmasked = 0x0040;
constexpr uint16_t kX87Precision24 = 0x0000, kX87Precision53 = 0x0200, kX87Precision64 = 0x0300;
constexpr uint16_t kX87Down = 0x0400, kX87Up = 0x0800, kX87TowardZero = 0x0C00;

constexpr FpState kDefaults{kMasked, kX87Default};
constexpr uint16_t kX87Hostile = kX87Unmasked;
constexpr FpState kHostile[] = {
    {0, kX87Hostile | kX87Precision53},                           // every exception unmasked
    {kDown, kX87Hostile | kX87Precision24 | kX87Down},            //
    {kUp | kFtz | kDaz, kX87Hostile | kX87Precision64 | kX87Up},  //
    {kTowardZero | kFtz | kDaz, kX87Hostile | kX87Precision24 | kX87TowardZero},
    {kMasked | kUp | kFtz | kDaz, kX87Default},                 // masked, but flushing
    {kMasked | kAllFlags, kX87Default},                         // flags already raised
    {kMasked | kDown | 0x0005, kX87Default | kX87Precision24},  // some flags, single precision
};

testing::Message Describe(const FpState& s) {
    return testing::Message() << std::hex << "MXCSR " << s.mxcsr << " x87 " << s.x87;
}

#elif defined(__aarch64__)
#define OMBRISK_TEST_FP_STATE 1

struct FpState {
    uint64_t fpcr;
    uint64_t fpsr;
    bool operator==(const FpState& o) const { return fpcr == o.fpcr && fpsr == o.fpsr; }
};

FpState ReadState() {
    FpState s{0, 0};
    __asm__ volatile("mrs %0, fpcr" : "=r"(s.fpcr) : : "memory");
    __asm__ volatile("mrs %0, fpsr" : "=r"(s.fpsr) : : "memory");
    return s;
}

void WriteState(const FpState& s) {
    __asm__ volatile("msr fpcr, %0" : : "r"(s.fpcr) : "memory");
    __asm__ volatile("msr fpsr, %0" : : "r"(s.fpsr) : "memory");
}

// FPCR bits: rounding 22-23, flush-to-zero 24, default NaN 25 (which would
// change the NaNs passed on). FPSR: the flags, 0-4 and 7.
constexpr uint64_t kUp = uint64_t{1} << 22, kDown = uint64_t{2} << 22, kTowardZero = uint64_t{3} << 22;
constexpr uint64_t kFlushToZero = uint64_t{1} << 24, kDefaultNaN = uint64_t{1} << 25, kAllFlags = 0x9F;

constexpr FpState kDefaults{0, 0};
constexpr FpState kHostile[] = {
    {kDown, 0},
    {kUp | kFlushToZero, 0},
    {kTowardZero | kFlushToZero | kDefaultNaN, 0},
    {kDefaultNaN, kAllFlags},  // flags already raised
    {kUp, 0x05},
};

testing::Message Describe(const FpState& s) {
    return testing::Message() << std::hex << "FPCR " << s.fpcr << " FPSR " << s.fpsr;
}

#endif

#if defined(OMBRISK_TEST_FP_STATE)

struct Results {
    std::vector<double> relative, scaled, relativeEnds, scaledYears;
};

// Sets the environment, calls, reads it back and restores the default, with
// nothing in between that could itself depend on the environment.
__attribute__((noinline)) FpState CallUnder(const FpState& env, const HostileSeries& s, Results& r) {
    const int32_t n = s.count();
    r.relative.assign(n, -1.0);
    r.scaled.assign(n, -1.0);
    r.relativeEnds.assign(n, -1.0);
    r.scaledYears.assign(n, -1.0);
    const FpState before = ReadState();
    WriteState(env);
    Ombrisk(s.dates.data(), s.values.data(), r.relative.data(), n, 0, 0);
    Ombrisk2(s.dates.data(), s.values.data(), r.scaled.data(), n, 0, 0, 0.3);
    Ombrisk(s.dates.data(), s.values.data(), r.relativeEnds.data(), n, 1, 1);
    Ombrisk2(s.dates.data(), s.values.data(), r.scaledYears.data(), n, 1, 0, 1e-310);
    const FpState after = ReadState();
    WriteState(before);
    return after;
}

TEST(FloatingPointEnvironment, FiguresAndHostStateDoNotDependOnIt) {
    const HostileSeries s;
    Results want;
    ASSERT_EQ(CallUnder(kDefaults, s, want), kDefaults);

    for (const FpState& env : kHostile) {
        const FpState before = ReadState();
        WriteState(env);
        const bool held = ReadState() == env;
        WriteState(before);
        ASSERT_TRUE(held) << Describe(env) << ": this CPU does not keep that state";
        SCOPED_TRACE(Describe(env));
        Results got;
        EXPECT_EQ(CallUnder(env, s, got), env) << "the call changed the host's state";
        EXPECT_TRUE(SameBits(got.relative, want.relative));
        EXPECT_TRUE(SameBits(got.scaled, want.scaled));
        EXPECT_TRUE(SameBits(got.relativeEnds, want.relativeEnds));
        EXPECT_TRUE(SameBits(got.scaledYears, want.scaledYears));
    }
}

#if defined(__linux__)
// The way a Linux host gets there: through <fenv.h>.
TEST(FloatingPointEnvironment, TrapsEnabledThroughFenvRaiseNothing) {
    const HostileSeries s;
    Results want;
    CallUnder(kDefaults, s, want);

    std::fenv_t saved;
    std::fegetenv(&saved);
    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_ALL_EXCEPT & ~FE_INEXACT);
    std::fesetround(FE_UPWARD);
    const FpState env = ReadState();
    Results got;
    const FpState after = CallUnder(env, s, got);
    std::fesetenv(&saved);
    EXPECT_EQ(after, env);
    EXPECT_TRUE(SameBits(got.relative, want.relative));
    EXPECT_TRUE(SameBits(got.scaledYears, want.scaledYears));
}
#endif

#if defined(_WIN32)
// The way a Windows host gets there: through the C runtime's control words.
TEST(FloatingPointEnvironment, TrapsEnabledThroughControlfpRaiseNothing) {
    const HostileSeries s;
    Results want;
    CallUnder(kDefaults, s, want);

    const FpState saved = ReadState();
    _clearfp();
    _controlfp(_RC_DOWN, _MCW_RC);
    _controlfp(_EM_INEXACT, _MCW_EM);  // every exception but inexact traps
#if defined(__i386__)
    _control87(_PC_24, _MCW_PC);
#endif
    const FpState env = ReadState();
    Results got;
    const FpState after = CallUnder(env, s, got);
    WriteState(saved);
    EXPECT_NE(env.mxcsr & kMasked, kMasked) << "_controlfp did not unmask";
    EXPECT_EQ(after, env);
    EXPECT_TRUE(SameBits(got.relative, want.relative));
    EXPECT_TRUE(SameBits(got.scaledYears, want.scaledYears));
}
#endif

#endif  // OMBRISK_TEST_FP_STATE

}  // namespace
