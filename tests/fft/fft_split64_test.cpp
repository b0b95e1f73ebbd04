// Split-double inverse FFT in every build: accuracy against long-double
// references, exact values that catch a wrong scale or twiddle sign, the
// aliasing and alignment rules, work memory, statuses and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "fft/fft_split64f.h"
#include "fft/fft_tables.h"
#include "tests/fft/fft_reference.h"
#include "tests/fft/fft_split64_builds.h"
#include "tests/fft/fft_test_util.h"
#include "tests/kernels/harness.h"

namespace {

using namespace fft_test;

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

namespace {

// Real parts alone in place, fully in place and out of place agree bit for
// bit, at every alignment of the arrays and of the caller's work buffer, and
// nothing is written outside the arrays or the buffer's workSize bytes.
TEST(FftSplit64, AliasingAndAlignmentDoNotChangeTheBits) {
    harness::Rng rng(5);
    for (const SplitBuildEntry& b : kSplitBuilds) {
        if (!harness::processorHas(b.needs)) {
            continue;
        }
        for (int order : {0, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15}) {
            const int64_t n = int64_t(1) << order;
            SpecPtr spec = makeSpec(b, order, PRIM_FFT_SCALE_INV);
            const std::vector<LCx> x = asLong(randomSignal(rng, n));
            const Result want = run(b, spec.get(), x);
            for (std::size_t mis : {0u, 8u}) {
                for (int mode = 0; mode < 3; ++mode) { // out of place, re in place, both
                    harness::Guarded<double> sr(n, mis), si(n, mis), dr(n, mis), di(n, mis);
                    const std::size_t workBytes = std::size_t(spec->workSize) + 16;
                    harness::Guarded<uint8_t> work(workBytes, mis / 2);
                    for (int64_t i = 0; i < n; ++i) {
                        sr[i] = double(x[i].re), si[i] = double(x[i].im);
                    }
                    double* outR = mode >= 1 ? sr.data() : dr.data();
                    double* outI = mode == 2 ? si.data() : di.data();
                    ASSERT_EQ(b.inv(sr.data(), si.data(), outR, outI, spec.get(), work.data()),
                              PRIM_STS_OK);
                    EXPECT_TRUE(std::memcmp(outR, want.re.data(), n * 8) == 0 &&
                                std::memcmp(outI, want.im.data(), n * 8) == 0)
                        << b.name << " order " << order << " misalign " << mis << " mode " << mode;
                    EXPECT_TRUE(sr.guardsIntact() && si.guardsIntact() && dr.guardsIntact() &&
                                di.guardsIntact() && work.guardsIntact())
                        << b.name << " order " << order;
                }
            }
        }
    }
}

// The work memory each build asks for, and when a block is taken.
TEST(FftSplit64, WorkMemoryFollowsEachBuildsRule) {
    const SplitBuildEntry& generic = kSplitBuilds[0];
    {
        SpecPtr s9 = makeSpec(generic, 9, PRIM_FFT_SCALE_NONE);
        SpecPtr s10 = makeSpec(generic, 10, PRIM_FFT_SCALE_NONE);
        EXPECT_EQ(s9->workSize, 0);
        EXPECT_EQ(s10->workSize, 16);
        std::vector<LCx> x(1024, LCx{1, 0});
        PrimHeapRecorder heap;
        run(generic, s9.get(), std::vector<LCx>(512, LCx{1, 0}));
        EXPECT_TRUE(heap.requests.empty());
        run(generic, s10.get(), x);
        ASSERT_EQ(heap.requests.size(), 1u);
        EXPECT_EQ(liveBlocks(heap), 0u);
        // A caller's buffer is taken instead, and the blocked path leaves it.
        std::vector<double> re(1024, 1.0), im(1024, 0.0);
        std::vector<uint8_t> poison(64, 0xee);
        EXPECT_EQ(generic.inv(re.data(), im.data(), re.data(), im.data(), s10.get(), poison.data()),
                  PRIM_STS_OK);
        EXPECT_EQ(heap.requests.size(), 1u);
        EXPECT_EQ(std::count(poison.begin(), poison.end(), 0xee), 64);
        // No buffer and no block: nothing is written.
        heap.failAll(true);
        std::vector<double> dr(1024, 7.0), di(1024, 7.0);
        EXPECT_EQ(generic.inv(re.data(), im.data(), dr.data(), di.data(), s10.get(), nullptr),
                  PRIM_STS_NO_MEMORY);
        EXPECT_EQ(std::count(dr.begin(), dr.end(), 7.0) + std::count(di.begin(), di.end(), 7.0),
                  2048);
    }
    for (const SplitBuildEntry& b : {kSplitBuilds[2], kSplitBuilds[3]}) {
        SpecPtr s13 = makeSpec(b, 13, PRIM_FFT_SCALE_NONE);
        SpecPtr s14 = makeSpec(b, 14, PRIM_FFT_SCALE_NONE);
        SpecPtr s4 = makeSpec(b, 4, PRIM_FFT_SCALE_NONE);
        EXPECT_EQ(s4->workSize, 16 * 16 + 16);
        EXPECT_EQ(s13->workSize, 131088);
        const PrimFftPlan plan = primFftPlanOf(PrimFftFamily::Split64f, b.level, 14);
        EXPECT_EQ(s14->workSize, plan.largestScratch + 131088);
    }
}

// Statuses in their order: pointers first, the order before the flag, and a
// failed record allocation hides a bad flag.
TEST(FftSplit64, StatusesComeInTheirOrder) {
    for (const SplitBuildEntry& b : kSplitBuilds) {
        PrimFftSpecSplit64f* out = nullptr;
        EXPECT_EQ(b.init(nullptr, 40, 3, 0), PRIM_STS_NULL_PTR);
        EXPECT_EQ(b.init(&out, 31, 3, 0), PRIM_STS_FFT_ORDER);
        EXPECT_EQ(b.init(&out, -1, 1, 0), PRIM_STS_FFT_ORDER);
        EXPECT_EQ(b.init(&out, 5, 3, 0), PRIM_STS_FFT_FLAG);
        EXPECT_EQ(b.init(&out, 5, 0, 0), PRIM_STS_FFT_FLAG);
        {
            PrimHeapRecorder heap;
            heap.failAll(true);
            EXPECT_EQ(b.init(&out, 5, 3, 0), PRIM_STS_NO_MEMORY);
        }
        EXPECT_EQ(out, nullptr);
        SpecPtr spec = makeSpec(b, 5, PRIM_FFT_SCALE_NONE);
        double d[32] = {};
        EXPECT_EQ(b.inv(d, d, d, d, nullptr, nullptr), PRIM_STS_NULL_PTR);
        EXPECT_EQ(b.inv(nullptr, d, d, d, spec.get(), nullptr), PRIM_STS_NULL_PTR);
        EXPECT_EQ(b.inv(d, d, d, nullptr, spec.get(), nullptr), PRIM_STS_NULL_PTR);
        // Another build's record, and another kind.
        const SplitBuildEntry& other = kSplitBuilds[(&b - kSplitBuilds + 1) % 4];
        EXPECT_EQ(other.inv(d, d, d, d, spec.get(), nullptr), PRIM_STS_BAD_SPEC);
        spec->id = PRIM_FFT_ID_C32F;
        EXPECT_EQ(b.inv(nullptr, d, d, d, spec.get(), nullptr), PRIM_STS_BAD_SPEC);
        spec->id = PRIM_FFT_ID_SPLIT64F;
    }
}

// Every failed allocation of an init gives PRIM_STS_NO_MEMORY, leaves nothing
// allocated and out untouched; orders above the supported range take no
// table memory at all.
TEST(FftSplit64, FailedAllocationsLeaveNothingBehind) {
    for (const SplitBuildEntry& b : kSplitBuilds) {
        expectFailedInitsLeaveNothing<PrimFftSpecSplit64f>(b, {4, 10, 12, 14, 21},
                                                           kPrimFftSplit64fMaxOrder, makeSpec);
    }
}

// The stubs run the build of the forced level, which workSize tells apart at
// order 13 (generic and SSE plan it, SSE2 and SSE3 run one fused pass).
TEST(FftSplit64, StubsReachTheBuildOfTheLevel) {
    for (const SplitBuildEntry& b : kSplitBuilds) {
        if (!harness::processorHas(b.needs)) {
            continue;
        }
        PrimLevelGuard level(b.level);
        PrimFftSpecSplit64f* spec = nullptr;
        ASSERT_EQ(primFftInitSplit64f(&spec, 13, PRIM_FFT_SCALE_NONE, 0), PRIM_STS_OK);
        EXPECT_EQ(spec->level, b.level);
        EXPECT_EQ(spec->workSize == 131088, b.level >= PRIM_LEVEL_SSE2) << b.name;
        std::vector<double> re(8192, 1.0), im(8192, 0.0);
        EXPECT_EQ(primFftInvSplit64f(re.data(), im.data(), re.data(), im.data(), spec, nullptr),
                  PRIM_STS_OK);
        EXPECT_EQ(re[0], 8192.0);
        EXPECT_EQ(primFftFreeSplit64f(spec), PRIM_STS_OK);
    }
}

// Threads sharing one spec, each with its own arrays, get the bits of a
// single-threaded run.
TEST(FftSplit64, ThreadsSharingOneSpecGetTheSameBits) {
    const SplitBuildEntry& b = kSplitBuilds[0];
    SpecPtr spec = makeSpec(b, 12, PRIM_FFT_SCALE_INV);
    harness::Rng rng(3);
    const std::vector<LCx> x = asLong(randomSignal(rng, 4096));
    const Result want = run(b, spec.get(), x);
    std::vector<Result> got(8);
    std::vector<std::thread> threads;
    for (auto& g : got) {
        threads.emplace_back([&] { g = run(b, spec.get(), x); });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const Result& g : got) {
        EXPECT_TRUE(sameBits(g.re, want.re) && sameBits(g.im, want.im));
    }
}

// The harness: every build of the transform against the generic one on
// random and extreme inputs. The builds round differently (the SSE single
// pass plan, the SIMD stage plan), so they are held to the accuracy bound of
// the difference, SSE3 to SSE2 bit for bit (the same arithmetic), and the
// guard bands byte for byte.
void checkInv(harness::Check<PrimFftInvSplit64fFn>& c) {
    const SplitBuildEntry& self = kSplitBuilds[c.level() - 1];
    for (int order : {2, 4, 7, 10, 13, 14, 16}) {
        const int64_t n = int64_t(1) << order;
        SpecPtr refSpec = makeSpec(kSplitBuilds[0], order, PRIM_FFT_SCALE_SQRT);
        SpecPtr spec = makeSpec(self, order, PRIM_FFT_SCALE_SQRT);
        SpecPtr sse2 = makeSpec(kSplitBuilds[2], order, PRIM_FFT_SCALE_SQRT);
        for (harness::Pattern p : harness::kPatterns) {
            harness::Guarded<double> re(n), im(n), wr(n), wi(n), gr(n), gi(n);
            harness::fill(c.rng(), re.data(), n, -1e150, 1e150, p);
            harness::fill(c.rng(), im.data(), n, -1.0, 1.0, p);
            c.ref()(re.data(), im.data(), wr.data(), wi.data(), refSpec.get(), nullptr);
            c.build()(re.data(), im.data(), gr.data(), gi.data(), spec.get(), nullptr);
            const std::string size = "order" + std::to_string(order);
            if (c.level() == PRIM_LEVEL_SSE3) {
                harness::Guarded<double> sr(n), si(n);
                primFftInvSplit64f_Sse2(re.data(), im.data(), sr.data(), si.data(), sse2.get(),
                                        nullptr);
                c.expectSame(size, sr, gr);
                c.expectSame(size, si, gi);
                continue;
            }
            long double err = 0, norm = 0;
            for (int64_t k = 0; k < n; ++k) {
                const long double dr = (long double)gr[k] - wr[k], di = (long double)gi[k] - wi[k];
                err += dr * dr + di * di;
                norm += (long double)wr[k] * wr[k] + (long double)wi[k] * wi[k];
            }
            c.expect(norm == 0 ? err == 0 : sqrtl(err / norm) <= 2 * splitTolerance(order), size,
                     "relative RMS difference beyond the bound");
            c.expect(gr.guardsIntact() && gi.guardsIntact(), size, "guard band overwritten");
        }
    }
}
harness::PrimSlot<PrimFftInvSplit64fFn> invSlot("primFftInvSplit64f", primFftInvSplit64fTable,
                                                checkInv);

// The radix-2 combination on runs of 2 to n/2 points (one stage or several, chunks of 64
// butterflies and the part chunk): the joined transform within the bound, every build bit for
// bit with the generic one, whose arithmetic they share.
void checkCombine(harness::Check<PrimFftRadix2CombineSplit64fFn>& c) {
    for (int order : {2, 3, 5, 8, 11}) {
        const int64_t n = int64_t(1) << order;
        double* sine = primFftBuildSineTable64f(order);
        double* quarter = primFftBuildQuarterTwiddles64fc(order, sine, order);
        const std::vector<LCx> x = asLong(randomSignal(c.rng(), n));
        const std::vector<LCx> ref = naiveDft(x, +1);
        for (int64_t len = 2; len < n; len *= 2) {
            const std::vector<LCx> runs = transformedRuns(x, len, +1);
            harness::Guarded<double> wr(n), wi(n), gr(n), gi(n);
            for (int64_t k = 0; k < n; ++k) {
                wr[k] = gr[k] = double(runs[k].re);
                wi[k] = gi[k] = double(runs[k].im);
            }
            c.ref()(wr.data(), wi.data(), int32_t(n), int32_t(len), quarter, 0);
            c.build()(gr.data(), gi.data(), int32_t(n), int32_t(len), quarter, 0);
            const std::string size = "n" + std::to_string(n) + "_len" + std::to_string(len);
            c.expect(relativeRms(gr.data(), gi.data(), ref, 1.0L) <= splitTolerance(order), size,
                     "joined transform beyond the bound");
            c.expectSame(size, wr, gr);
            c.expectSame(size, wi, gi);
        }
        primFree(quarter);
        primFree(sine);
    }
}
harness::Slot<PrimFftRadix2CombineSplit64fFn>
    combineSlot("primFftRadix2CombineSplit64f", primFftRadix2CombineSplit64f_Generic,
                {{"sse", harness::Isa::Sse, PRIM_LEVEL_SSE, primFftRadix2CombineSplit64f_Sse},
                 {"sse2", harness::Isa::Sse2, PRIM_LEVEL_SSE2, primFftRadix2CombineSplit64f_Sse2},
                 {"sse3", harness::Isa::Sse3, PRIM_LEVEL_SSE3, primFftRadix2CombineSplit64f_Sse3}},
                checkCombine);

// The bit-reversal copies of one split array against the generic list walk, below 256 elements
// (the walk), at 256 (one tile per row of tiles) and above (tiles), aligned and not.
void checkSplitCopy(harness::Check<PrimFftBitRevCopy64Fn>& c) {
    for (int order : {2, 3, 5, 7, 8, 9, 12}) {
        const int32_t n = 1 << order;
        int32_t* swaps = primFftBuildBitRevPairs(order);
        for (std::size_t mis : {0u, 8u}) {
            harness::Guarded<double> src(n, mis), want(n, mis), got(n, mis);
            harness::fill(c.rng(), src.data(), n, -1e300, 1e300);
            c.ref()(src.data(), want.data(), n, swaps);
            c.build()(src.data(), got.data(), n, swaps);
            c.expectSame("order" + std::to_string(order) + "_mis" + std::to_string(mis), want, got);
        }
        primFree(swaps);
    }
}
harness::Slot<PrimFftBitRevCopy64Fn>
    splitCopySlot("primFftBitRevCopySplit64f", primFftBitRevCopy64_Generic,
                  {{"sse", harness::Isa::Sse, PRIM_LEVEL_SSE, primFftBitRevCopySplit64f_Sse},
                   {"sse2", harness::Isa::Sse2, PRIM_LEVEL_SSE2, primFftBitRevCopySplit64f_Sse2},
                   {"sse3", harness::Isa::Sse3, PRIM_LEVEL_SSE3, primFftBitRevCopySplit64f_Sse3}},
                  checkSplitCopy);

} // namespace
