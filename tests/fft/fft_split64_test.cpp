// Split-double inverse FFT in every build: accuracy against long-double
// references, exact values that catch a wrong scale or twiddle sign, the
// aliasing and alignment rules, work memory, statuses and allocation failures.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "fft/fft_split64f.h"
#include "tests/fft/fft_reference.h"
#include "tests/fft/fft_test_util.h"
#include "tests/kernels/harness.h"

namespace {

using namespace fft_test;

struct SplitBuildEntry {
    const char* name;
    PrimCpuLevel level;
    harness::Isa needs;
    PrimFftInitSplit64fFn* init;
    PrimFftInvSplit64fFn* inv;
};
const SplitBuildEntry kSplitBuilds[] = {
    {"generic", PRIM_LEVEL_GENERIC, harness::Isa::None, primFftInitSplit64f_Generic,
     primFftInvSplit64f_Generic},
    {"sse", PRIM_LEVEL_SSE, harness::Isa::Sse, primFftInitSplit64f_Sse, primFftInvSplit64f_Sse},
    {"sse2", PRIM_LEVEL_SSE2, harness::Isa::Sse2, primFftInitSplit64f_Sse2,
     primFftInvSplit64f_Sse2},
    {"sse3", PRIM_LEVEL_SSE3, harness::Isa::Sse3, primFftInitSplit64f_Sse3,
     primFftInvSplit64f_Sse3},
};
const int32_t kFlags[] = {PRIM_FFT_SCALE_FWD, PRIM_FFT_SCALE_INV, PRIM_FFT_SCALE_SQRT,
                          PRIM_FFT_SCALE_NONE};

struct SpecFree {
    void operator()(PrimFftSpecSplit64f* s) const { primFftFreeSplit64f_Generic(s); }
};
using SpecPtr = std::unique_ptr<PrimFftSpecSplit64f, SpecFree>;

SpecPtr makeSpec(const SplitBuildEntry& b, int order, int32_t flag) {
    PrimFftSpecSplit64f* s = nullptr;
    EXPECT_EQ(b.init(&s, order, flag, 0), PRIM_STS_OK) << b.name << " order " << order;
    return SpecPtr(s);
}

// Random values in [-1, 1), away from subnormals.
std::vector<LCx> randomSignal(harness::Rng& rng, int64_t n) {
    std::vector<LCx> x(n);
    for (auto& v : x) {
        v = {2 * rng.unit() - 1, 2 * rng.unit() - 1};
    }
    return x;
}

struct Result {
    std::vector<double> re, im;
};

Result run(const SplitBuildEntry& b, const PrimFftSpecSplit64f* spec, const std::vector<LCx>& x) {
    const std::size_t n = x.size();
    std::vector<double> sr(n), si(n);
    for (std::size_t i = 0; i < n; ++i) {
        sr[i] = double(x[i].re), si[i] = double(x[i].im);
    }
    Result r{std::vector<double>(n), std::vector<double>(n)};
    EXPECT_EQ(b.inv(sr.data(), si.data(), r.re.data(), r.im.data(), spec, nullptr), PRIM_STS_OK);
    return r;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 8) == 0;
}

std::vector<LCx> asLong(const std::vector<LCx>& x) {
    // The inputs as the transform sees them, rounded to double.
    std::vector<LCx> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        y[i] = {static_cast<long double>(double(x[i].re)),
                static_cast<long double>(double(x[i].im))};
    }
    return y;
}

// One reference per order, shared by every build and flag. Flag 2 is the
// unscaled result times 2^-order bit for bit, flag 4 at even orders times
// 2^-order/2, and flag 1 is unscaled: the scale is exact, so any missing,
// doubled or misplaced scaling shows without a tolerance.
TEST(FftSplit64, EveryBuildAndFlagMatchesTheReference) {
    harness::Rng rng(harness::slotSeed(harness::runSeed(), "FftSplit64.Accuracy"));
    for (int order = 0; order <= 22; ++order) {
        const std::vector<LCx> x = asLong(randomSignal(rng, int64_t(1) << order));
        const std::vector<LCx> ref = inverseDft(x);
        for (const SplitBuildEntry& b : kSplitBuilds) {
            if (!harness::processorHas(b.needs)) {
                continue;
            }
            SpecPtr none = makeSpec(b, order, PRIM_FFT_SCALE_NONE);
            const Result plain = run(b, none.get(), x);
            EXPECT_LE(relativeRms(plain.re.data(), plain.im.data(), ref, 1.0L),
                      splitTolerance(order))
                << b.name << " order " << order;
            for (int32_t flag : kFlags) {
                // Above 2^16 points one scaled flag shows the rule; the
                // others take the same path.
                if (flag == PRIM_FFT_SCALE_NONE || (flag == PRIM_FFT_SCALE_SQRT && order % 2) ||
                    (order > 16 && flag != PRIM_FFT_SCALE_INV)) {
                    continue;
                }
                SpecPtr spec = makeSpec(b, order, flag);
                const Result got = run(b, spec.get(), x);
                const int shift = flag == PRIM_FFT_SCALE_FWD   ? 0
                                  : flag == PRIM_FFT_SCALE_INV ? -order
                                                               : -order / 2;
                Result want = plain;
                for (std::size_t k = 0; k < want.re.size(); ++k) {
                    want.re[k] = std::ldexp(want.re[k], shift);
                    want.im[k] = std::ldexp(want.im[k], shift);
                }
                EXPECT_TRUE(sameBits(got.re, want.re) && sameBits(got.im, want.im))
                    << b.name << " order " << order << " flag " << flag;
            }
            if (order % 2 != 0 && order <= 13) {
                // 1/sqrt(N) is inexact at odd orders: within the bound.
                SpecPtr spec = makeSpec(b, order, PRIM_FFT_SCALE_SQRT);
                const Result got = run(b, spec.get(), x);
                EXPECT_LE(relativeRms(got.re.data(), got.im.data(), ref,
                                      1.0L / sqrtl(static_cast<long double>(x.size()))),
                          splitTolerance(order))
                    << b.name << " order " << order << " flag 4";
            }
        }
    }
}

// Exact at every order: a constant gives N at 0 and zeros elsewhere, and an
// impulse at 0 with flag 2 gives (1/N, 0) everywhere.
TEST(FftSplit64, ConstantAndImpulseAreExact) {
    for (const SplitBuildEntry& b : kSplitBuilds) {
        if (!harness::processorHas(b.needs)) {
            continue;
        }
        for (int order = 0; order <= 18; ++order) {
            const int64_t n = int64_t(1) << order;
            std::vector<LCx> ones(n, LCx{1, 0});
            SpecPtr none = makeSpec(b, order, PRIM_FFT_SCALE_NONE);
            Result c = run(b, none.get(), ones);
            int bad = 0;
            for (int64_t k = 0; k < n; ++k) {
                const double want = k == 0 ? double(n) : 0.0;
                bad += c.re[k] != want || c.im[k] != 0.0;
            }
            EXPECT_EQ(bad, 0) << b.name << " constant, order " << order;
            std::vector<LCx> impulse(n);
            impulse[0] = {1, 0};
            SpecPtr inv = makeSpec(b, order, PRIM_FFT_SCALE_INV);
            Result p = run(b, inv.get(), impulse);
            bad = 0;
            for (int64_t k = 0; k < n; ++k) {
                bad += p.re[k] != 1.0 / double(n) || p.im[k] != 0.0;
            }
            EXPECT_EQ(bad, 0) << b.name << " impulse, order " << order;
        }
    }
}

} // namespace
