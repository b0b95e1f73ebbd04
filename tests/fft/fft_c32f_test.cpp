// Single-precision inverse FFT in every build: accuracy against long-double
// references, exact values that catch a wrong scale or twiddle sign, the
// aliasing and alignment rules, the plan each build follows, work memory,
// statuses and allocation failures, and every build against the generic one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/fft/fft_c32f_builds.h"
#include "tests/fft/fft_test_util.h"

namespace {

using namespace fft_test;

const int32_t kFlags[] = {PRIM_FFT_SCALE_FWD, PRIM_FFT_SCALE_INV, PRIM_FFT_SCALE_SQRT,
                          PRIM_FFT_SCALE_NONE};

std::vector<float> shifted(std::vector<float> v, int shift) {
    for (float& f : v) {
        f = std::ldexp(f, shift);
    }
    return v;
}

// One reference per order, shared by every build and flag. Flag 2 is the
// unscaled result times 2^-order bit for bit (and flag 4 at even orders times
// 2^-order/2; flag 1 is unscaled): the scale is exact, so a missing, doubled
// or misplaced scaling shows without a tolerance.
TEST(Fft32, EveryBuildAndFlagMatchesTheReference) {
    harness::Rng rng(harness::slotSeed(harness::runSeed(), "Fft32.Accuracy"));
    double worst[4] = {};
    for (int order = 0; order <= 22; ++order) {
        const std::vector<float> x = randomSignal32(rng, int64_t(1) << order);
        const std::vector<LCx> ref = inverseDft(asLong32(x));
        for (const C32BuildEntry& b : kC32Builds) {
            if (!harness::processorHas(b.needs)) {
                continue;
            }
            C32SpecPtr none = makeSpec32(b, order, PRIM_FFT_SCALE_NONE);
            const std::vector<float> plain = run32(b, none.get(), x);
            const double err = relativeRms32(plain, ref, 1.0L);
            worst[&b - kC32Builds] = std::max(worst[&b - kC32Builds], err / singleTolerance(order));
            EXPECT_LE(err, singleTolerance(order)) << b.name << " order " << order;
            for (int32_t flag : kFlags) {
                if (flag == PRIM_FFT_SCALE_NONE || (flag == PRIM_FFT_SCALE_SQRT && order % 2) ||
                    (order > 16 && flag != PRIM_FFT_SCALE_INV)) {
                    continue;
                }
                C32SpecPtr spec = makeSpec32(b, order, flag);
                const int shift = flag == PRIM_FFT_SCALE_FWD   ? 0
                                  : flag == PRIM_FFT_SCALE_INV ? -order
                                                               : -order / 2;
                EXPECT_TRUE(sameBits32(run32(b, spec.get(), x), shifted(plain, shift)))
                    << b.name << " order " << order << " flag " << flag;
            }
            if (order % 2 != 0 && order <= 13) {
                C32SpecPtr spec = makeSpec32(b, order, PRIM_FFT_SCALE_SQRT);
                EXPECT_LE(relativeRms32(run32(b, spec.get(), x), ref,
                                        1.0L / sqrtl(static_cast<long double>(ref.size()))),
                          singleTolerance(order))
                    << b.name << " order " << order << " flag 4";
            }
        }
    }
    for (int i = 0; i < 4; ++i) {
        std::printf("%s: worst relative RMS error %.3f of the bound\n", kC32Builds[i].name,
                    worst[i]);
    }
}

// Exact at every order: a constant gives N at 0 and zeros elsewhere, an
// impulse at 0 gives s everywhere (1 unscaled, 1/N with flag 2).
TEST(Fft32, ConstantAndImpulseAreExact) {
    for (const C32BuildEntry& b : kC32Builds) {
        if (!harness::processorHas(b.needs)) {
            continue;
        }
        for (int order = 0; order <= 20; ++order) {
            const int64_t n = int64_t(1) << order;
            std::vector<float> ones(2 * n, 0.0f);
            for (int64_t k = 0; k < n; ++k) {
                ones[2 * k] = 1.0f;
            }
            C32SpecPtr none = makeSpec32(b, order, PRIM_FFT_SCALE_NONE);
            std::vector<float> y = run32(b, none.get(), ones);
            int64_t bad = 0;
            for (int64_t k = 0; k < n; ++k) {
                bad += y[2 * k] != (k == 0 ? float(n) : 0.0f) || y[2 * k + 1] != 0.0f;
            }
            EXPECT_EQ(bad, 0) << b.name << " constant, order " << order;
            std::vector<float> impulse(2 * n, 0.0f);
            impulse[0] = 1.0f;
            for (int32_t flag : {PRIM_FFT_SCALE_NONE, PRIM_FFT_SCALE_INV}) {
                C32SpecPtr spec = makeSpec32(b, order, flag);
                const float s = flag == PRIM_FFT_SCALE_INV ? std::ldexp(1.0f, -order) : 1.0f;
                y = run32(b, spec.get(), impulse);
                bad = 0;
                for (int64_t k = 0; k < n; ++k) {
                    bad += y[2 * k] != s || y[2 * k + 1] != 0.0f;
                }
                EXPECT_EQ(bad, 0) << b.name << " impulse, order " << order << " flag " << flag;
            }
        }
    }
}

// Out of place at 16-byte alignment is the rule; 4- and 8-byte offsets of the
// destination, the source, the caller's buffer, and the destination equal to
// the source give the same bits, and nothing is written outside the arrays.
TEST(Fft32, AliasingAndAlignmentDoNotChangeTheBits) {
    harness::Rng rng(7);
    for (const C32BuildEntry& b : kC32Builds) {
        if (!harness::processorHas(b.needs)) {
            continue;
        }
        for (int order : {0, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15, 16}) {
            const int64_t n = int64_t(1) << order;
            C32SpecPtr spec = makeSpec32(b, order, PRIM_FFT_SCALE_INV);
            const std::vector<float> x = randomSignal32(rng, n);
            const std::vector<float> want = run32(b, spec.get(), x);
            for (std::size_t mis : {0u, 4u, 8u}) {
                for (bool inPlace : {false, true}) {
                    harness::Guarded<float> src(2 * n, mis), dst(2 * n, mis);
                    harness::Guarded<uint8_t> work(std::size_t(spec->workSize) + 16, mis);
                    std::memcpy(src.data(), x.data(), x.size() * 4);
                    float* out = inPlace ? src.data() : dst.data();
                    ASSERT_EQ(b.inv(src.data(), out, spec.get(), work.data()), PRIM_STS_OK);
                    EXPECT_EQ(std::memcmp(out, want.data(), want.size() * 4), 0)
                        << b.name << " order " << order << " misalign " << mis << " in place "
                        << inPlace;
                    EXPECT_TRUE(src.guardsIntact() && dst.guardsIntact() && work.guardsIntact())
                        << b.name << " order " << order;
                }
            }
        }
    }
}

// Orders 0, 1 and 2 by their formulas.
TEST(Fft32, SmallOrdersThroughTheEntry) {
    for (const C32BuildEntry& b : kC32Builds) {
        if (!harness::processorHas(b.needs)) {
            continue;
        }
        C32SpecPtr s0 = makeSpec32(b, 0, PRIM_FFT_SCALE_INV);
        C32SpecPtr s1 = makeSpec32(b, 1, PRIM_FFT_SCALE_NONE);
        C32SpecPtr s2 = makeSpec32(b, 2, PRIM_FFT_SCALE_FWD);
        EXPECT_EQ(run32(b, s0.get(), {3.0f, -1.0f}), (std::vector<float>{3.0f, -1.0f}));
        EXPECT_EQ(run32(b, s1.get(), {3, -1, 5, 2}), (std::vector<float>{8, 1, -2, -3}));
        // Flag 1 leaves the inverse unscaled; output 1 is (x0 - x2) + j (x1 - x3).
        const std::vector<float> y = run32(b, s2.get(), {1, 0, 2, 0, 3, 0, 4, 0});
        EXPECT_EQ(y, (std::vector<float>{10, 0, -2, -2, -2, 0, -2, 2})) << b.name;
    }
}

// The work memory each build asks for, the size query, and when a block is
// taken.
TEST(Fft32, WorkMemoryAndSizeQuery) {
    const C32BuildEntry& generic = kC32Builds[0];
    C32SpecPtr g10 = makeSpec32(generic, 10, PRIM_FFT_SCALE_INV);
    C32SpecPtr g11 = makeSpec32(generic, 11, PRIM_FFT_SCALE_INV);
    int32_t size = -1;
    EXPECT_EQ(primFftGetBufSize32fc_Generic(g10.get(), &size), PRIM_STS_OK);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(primFftGetBufSize32fc_Sse2(g11.get(), &size), PRIM_STS_OK);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(primFftGetBufSize32fc_Generic(nullptr, &size), PRIM_STS_NULL_PTR);
    EXPECT_EQ(primFftGetBufSize32fc_Sse2(g10.get(), nullptr), PRIM_STS_NULL_PTR);
    g10->id = PRIM_FFT_ID_AUX32F;
    size = 77;
    EXPECT_EQ(primFftGetBufSize32fc_Generic(g10.get(), &size), PRIM_STS_BAD_SPEC);
    EXPECT_EQ(size, 77);
    g10->id = PRIM_FFT_ID_C32F;
    {
        // Order 10 with flag 2: no work memory, and the result divided by 1024.
        PrimHeapRecorder heap;
        std::vector<float> x(2048, 1.0f);
        const std::vector<float> y = run32(generic, g10.get(), x);
        EXPECT_TRUE(heap.requests.empty());
        EXPECT_EQ(y[0], 1.0f);
        EXPECT_EQ(y[1], 1.0f);
        // Order 11 takes its block and gives it back; with none to take the
        // destination stays as it was.
        std::vector<float> x11(4096, 1.0f), d11(4096, 7.0f);
        run32(generic, g11.get(), x11);
        EXPECT_EQ(heap.requests.size(), 1u);
        EXPECT_EQ(liveBlocks(heap), 0u);
        heap.failAll(true);
        EXPECT_EQ(generic.inv(x11.data(), d11.data(), g11.get(), nullptr), PRIM_STS_NO_MEMORY);
        EXPECT_EQ(std::count(d11.begin(), d11.end(), 7.0f), 4096);
    }
    struct Case {
        int build;
        int order;
        int32_t slack; // -1: 8N + 16 without a plan
    };
    const Case cases[] = {
        {0, 3, 0},   {0, 4, 0},   {0, 12, 16},     {0, 13, 16},     {0, 20, 16},
        {1, 3, 0},   {1, 4, -1},  {1, 10, -1},     {1, 11, 8208},   {1, 13, 8208},
        {2, 10, -1}, {2, 14, -1}, {2, 15, 131088}, {3, 16, 131088}, {3, 21, 131088},
    };
    for (const Case& c : cases) {
        const C32BuildEntry& b = kC32Builds[c.build];
        C32SpecPtr spec = makeSpec32(b, c.order, PRIM_FFT_SCALE_NONE);
        const PrimFftPlan plan = primFftPlanOf(PrimFftFamily::C32f, b.level, c.order);
        const int32_t want = c.order <= 3  ? 0
                             : c.slack < 0 ? 8 * (1 << c.order) + 16
                                           : (plan.planned ? plan.largestScratch : 0) + c.slack;
        EXPECT_EQ(spec->workSize, want) << b.name << " order " << c.order;
    }
}

// The plan statements: where each build leaves the single pass, and the row
// and column shapes of the orders where the builds part ways.
TEST(Fft32, EachBuildFollowsItsPlan) {
    auto plan = [](PrimCpuLevel l, int order) {
        return primFftPlanOf(PrimFftFamily::C32f, l, order);
    };
    EXPECT_FALSE(plan(PRIM_LEVEL_GENERIC, 12).levelCount);
    EXPECT_EQ(plan(PRIM_LEVEL_GENERIC, 13).levels[0].b, 5); // first four-step: 32 x 256
    EXPECT_EQ(plan(PRIM_LEVEL_SSE, 13).levels[0].b, 5);
    EXPECT_FALSE(plan(PRIM_LEVEL_SSE2, 14).planned); // one single pass
    EXPECT_EQ(plan(PRIM_LEVEL_SSE2, 15).levels[0].b, 5);
    EXPECT_EQ(plan(PRIM_LEVEL_SSE2, 16).levels[0].b, 4); // 16 x 4096
    EXPECT_EQ(plan(PRIM_LEVEL_SSE3, 17).levels[0].b, 3); // 8 x 16384
    for (int order : {21, 22}) {
        const PrimFftPlan p = plan(PRIM_LEVEL_GENERIC, order);
        EXPECT_TRUE(p.bottomQuarter) << order; // rows of 2048 and 4096 points, blocked
        EXPECT_EQ(p.bottomOrder, order - 10);
        EXPECT_TRUE(plan(PRIM_LEVEL_SSE, order).bottomQuarter);
    }
    // The generic order 10 spec holds the triples of its own order; order 11
    // those of order 10 and the quarter vector of order 11.
    C32SpecPtr s11 = makeSpec32(kC32Builds[0], 11, PRIM_FFT_SCALE_NONE);
    EXPECT_NE(s11->tables[1], nullptr);
    EXPECT_NE(s11->tables[2], nullptr);
    EXPECT_EQ(s11->tables[6], nullptr);
    C32SpecPtr s15 = makeSpec32(kC32Builds[2], 15, PRIM_FFT_SCALE_NONE);
    EXPECT_EQ(s15->tables[2], nullptr);
    EXPECT_NE(s15->tables[9], nullptr);
}

// Statuses in their order, pointers first; the stored factor is one float in
// every build.
TEST(Fft32, StatusesAndTheStoredFactor) {
    for (const C32BuildEntry& b : kC32Builds) {
        PrimFftSpec* out = nullptr;
        EXPECT_EQ(b.init(nullptr, 40, 3, 0), PRIM_STS_NULL_PTR);
        EXPECT_EQ(b.init(&out, 31, 3, 0), PRIM_STS_FFT_ORDER);
        EXPECT_EQ(b.init(&out, -1, 1, 0), PRIM_STS_FFT_ORDER);
        EXPECT_EQ(b.init(&out, 5, 3, 0), PRIM_STS_FFT_FLAG);
        {
            PrimHeapRecorder heap;
            heap.failAll(true);
            EXPECT_EQ(b.init(&out, 5, 3, 0), PRIM_STS_NO_MEMORY);
        }
        EXPECT_EQ(out, nullptr);
        C32SpecPtr spec = makeSpec32(b, 5, PRIM_FFT_SCALE_NONE);
        float d[64] = {};
        EXPECT_EQ(b.inv(d, d, nullptr, nullptr), PRIM_STS_NULL_PTR);
        EXPECT_EQ(b.inv(nullptr, d, spec.get(), nullptr), PRIM_STS_NULL_PTR);
        EXPECT_EQ(b.inv(d, nullptr, spec.get(), nullptr), PRIM_STS_NULL_PTR);
        const C32BuildEntry& other = kC32Builds[(&b - kC32Builds + 1) % 4];
        EXPECT_EQ(other.inv(d, d, spec.get(), nullptr), PRIM_STS_BAD_SPEC);
        spec->id = PRIM_FFT_ID_AUX32F;
        EXPECT_EQ(b.inv(nullptr, d, spec.get(), nullptr), PRIM_STS_BAD_SPEC);
        // The frees tell the two kinds apart and free nothing of the other.
        EXPECT_EQ(b.free(spec.get()), PRIM_STS_BAD_SPEC);
        spec->id = PRIM_FFT_ID_C32F;
        EXPECT_EQ(primFftFreeAux32f_Generic(spec.get()), PRIM_STS_BAD_SPEC);

        C32SpecPtr s1 = makeSpec32(b, 1, PRIM_FFT_SCALE_SQRT);
        EXPECT_EQ(bitsOf(s1->factor), 0x3F3504F3u) << b.name;
        for (int order : {0, 3, 5, 12}) {
            for (int32_t flag : kFlags) {
                PrimFftSpecSplit64f probe{};
                probe.order = order;
                ASSERT_EQ(primFftSetScale(&probe, flag), PRIM_STS_OK);
                C32SpecPtr s = makeSpec32(b, order, flag);
                EXPECT_EQ(s->factor, float(probe.factor)) << b.name << " " << order << " " << flag;
            }
        }
    }
}

// Every failed allocation of an init gives PRIM_STS_NO_MEMORY and leaves
// nothing allocated; orders above 27 take the record only.
TEST(Fft32, FailedAllocationsLeaveNothingBehind) {
    for (const C32BuildEntry& b : kC32Builds) {
        expectFailedInitsLeaveNothing<PrimFftSpec>(b, {4, 11, 13, 15, 21}, kPrimFftC32fMaxOrder,
                                                   makeSpec32);
    }
}

// The SSE2/SSE3 blocked radix-2 path, which no order of theirs reaches: two
// 16384-point blocks and one combination stage, by a direct call on a record
// holding the tables it reads.
TEST(Fft32, WideBlockedPathByDirectCall) {
    const int order = 15;
    float* sine = primFftBuildSineTable32f(order);
    ASSERT_NE(sine, nullptr);
    harness::Rng rng(11);
    const std::vector<float> x = randomSignal32(rng, int64_t(1) << order);
    const std::vector<LCx> ref = inverseDft(asLong32(x));
    PrimFftRadix2Large32fcFn* const builds[] = {primFftRadix2Large32fc_Sse2,
                                                primFftRadix2Large32fc_Sse3};
    std::vector<float> first;
    for (PrimFftRadix2Large32fcFn* fn : builds) {
        PrimFftSpec spec{};
        spec.id = PRIM_FFT_ID_C32F;
        spec.order = order;
        spec.tables[0] = primFftBuildBitRevPairs(order);
        spec.tables[1] = primFftBuildStageTwiddles32fc(14, sine, order);
        spec.tables[2] = primFftBuildQuarterTwiddles32fc(order, sine, order);
        std::vector<float> y(x.size());
        primFftBitRevCopy64_Generic(x.data(), y.data(), 1 << order,
                                    static_cast<int32_t*>(spec.tables[0]));
        std::vector<uint8_t> work(8 * 16384 + 16);
        uint8_t* aligned = work.data() + (16 - reinterpret_cast<uintptr_t>(work.data()) % 16) % 16;
        fn(&spec, y.data(), 1 << order, aligned);
        EXPECT_LE(relativeRms32(y, ref, 1.0L), singleTolerance(order));
        if (first.empty()) {
            first = y;
        } else {
            EXPECT_TRUE(sameBits32(first, y));
        }
        for (int k = 0; k < 3; ++k) {
            primFree(spec.tables[k]);
        }
    }
    primFree(sine);
}

// The harness: every build of the transform against the generic one on
// random and extreme inputs. The builds round differently, so they are held
// to the accuracy bound of the difference; SSE3 equals SSE2 bit for bit (the
// same arithmetic), and SSE equals SSE2 up to order 10 (the same passes on
// the same tables); guard bands byte for byte.
void checkInv32(harness::Check<PrimFftInv32fcFn>& c) {
    const C32BuildEntry& self = kC32Builds[c.level() - 1];
    for (int order : {2, 3, 4, 7, 10, 11, 13, 14, 16}) {
        const int64_t n = int64_t(1) << order;
        C32SpecPtr refSpec = makeSpec32(kC32Builds[0], order, PRIM_FFT_SCALE_SQRT);
        C32SpecPtr spec = makeSpec32(self, order, PRIM_FFT_SCALE_SQRT);
        C32SpecPtr sse2 = makeSpec32(kC32Builds[2], order, PRIM_FFT_SCALE_SQRT);
        for (harness::Pattern p : harness::kPatterns) {
            harness::Guarded<float> src(2 * n), want(2 * n), got(2 * n), same(2 * n);
            harness::fill(c.rng(), src.data(), 2 * n, -1e18f, 1e18f, p);
            c.ref()(src.data(), want.data(), refSpec.get(), nullptr);
            c.build()(src.data(), got.data(), spec.get(), nullptr);
            const std::string size = "order" + std::to_string(order);
            if (c.level() == PRIM_LEVEL_SSE3 || (c.level() == PRIM_LEVEL_SSE && order <= 10)) {
                primFftInv32fc_Sse2(src.data(), same.data(), sse2.get(), nullptr);
                c.expectSame(size, same, got);
                continue;
            }
            long double err = 0, norm = 0;
            for (int64_t k = 0; k < 2 * n; ++k) {
                const long double d = (long double)got[k] - want[k];
                err += d * d;
                norm += (long double)want[k] * want[k];
            }
            c.expect(norm == 0 ? err == 0 : sqrtl(err / norm) <= 2 * singleTolerance(order), size,
                     "relative RMS difference beyond the bound");
            c.expect(got.guardsIntact(), size, "guard band overwritten");
        }
    }
}
harness::Slot<PrimFftInv32fcFn>
    invSlot32("primFftInv32fc", primFftInv32fc_Generic,
              {{"sse", harness::Isa::Sse, PRIM_LEVEL_SSE, primFftInv32fc_Sse},
               {"sse2", harness::Isa::Sse2, PRIM_LEVEL_SSE2, primFftInv32fc_Sse2},
               {"sse3", harness::Isa::Sse3, PRIM_LEVEL_SSE3, primFftInv32fc_Sse3}},
              checkInv32);

// The bit-reversal copies of the SIMD builds against the generic one, at
// every alignment a complex float array may have.
void checkCopy(harness::Check<PrimFftBitRevCopy64Fn>& c) {
    for (int order : {1, 2, 3, 4, 7, 10, 13}) {
        const int32_t n = 1 << order;
        int32_t* swaps = order >= 2 ? primFftBuildBitRevPairs(order) : nullptr;
        for (std::size_t mis : {0u, 4u, 8u}) {
            harness::Guarded<float> src(2 * n, mis), want(2 * n, mis), got(2 * n, mis);
            harness::fill(c.rng(), src.data(), 2 * n, -1.0f, 1.0f);
            c.ref()(src.data(), want.data(), n, swaps);
            c.build()(src.data(), got.data(), n, swaps);
            c.expectSame("order" + std::to_string(order), want, got);
        }
        primFree(swaps);
    }
}
harness::Slot<PrimFftBitRevCopy64Fn>
    copySlot("primFftBitRevCopy64", primFftBitRevCopy64_Generic,
             {{"sse", harness::Isa::Sse, PRIM_LEVEL_SSE, primFftBitRevCopy64_Sse},
              {"sse2", harness::Isa::Sse2, PRIM_LEVEL_SSE2, primFftBitRevCopy64_Sse2},
              {"sse3", harness::Isa::Sse3, PRIM_LEVEL_SSE3, primFftBitRevCopy64_Sse3}},
             checkCopy);

// The radix-2 combination on runs of 2 to n/2 points (one butterfly at a time below four a
// half, strided twiddles below n/2, chunks of 128 and the part chunk): the generic one and the
// SSE2/SSE3 ones each give the joined transform within the bound; SSE3 equals SSE2 bit for bit.
void checkCombine(harness::Check<PrimFftRadix2Combine32fcFn>& c) {
    for (int order : {2, 3, 5, 8, 11}) {
        const int64_t n = int64_t(1) << order;
        float* sine = primFftBuildSineTable32f(order);
        float* quarter = primFftBuildQuarterTwiddles32fc(order, sine, order);
        const std::vector<LCx> x = asLong32(randomSignal32(c.rng(), n));
        const std::vector<LCx> ref = inverseDft(x);
        for (int64_t len = 2; len < n; len *= 2) {
            const std::vector<LCx> runs = transformedRuns(x, len, +1);
            harness::Guarded<float> want(2 * n), got(2 * n), sse2(2 * n);
            for (int64_t k = 0; k < n; ++k) {
                want[2 * k] = float(runs[k].re);
                want[2 * k + 1] = float(runs[k].im);
            }
            got.copyFrom(want);
            sse2.copyFrom(want);
            c.ref()(want.data(), int32_t(n), int32_t(len), quarter, 256);
            c.build()(got.data(), int32_t(n), int32_t(len), quarter, 256);
            const std::string size = "n" + std::to_string(n) + "_len" + std::to_string(len);
            for (const harness::Guarded<float>* y : {&want, &got}) {
                const std::vector<float> v(y->data(), y->data() + 2 * n);
                c.expect(relativeRms32(v, ref, 1.0L) <= singleTolerance(order), size,
                         "joined transform beyond the bound");
            }
            if (c.level() == PRIM_LEVEL_SSE3) {
                primFftRadix2Combine32fc_Sse2(sse2.data(), int32_t(n), int32_t(len), quarter, 256);
                c.expectSame(size, sse2, got);
            }
            c.expect(got.guardsIntact(), size, "guard band overwritten");
        }
        primFree(quarter);
        primFree(sine);
    }
}
harness::Slot<PrimFftRadix2Combine32fcFn>
    combineSlot("primFftRadix2Combine32fc", primFftRadix2Combine32fc_Generic,
                {{"sse2", harness::Isa::Sse2, PRIM_LEVEL_SSE2, primFftRadix2Combine32fc_Sse2},
                 {"sse3", harness::Isa::Sse3, PRIM_LEVEL_SSE3, primFftRadix2Combine32fc_Sse3}},
                checkCombine);

} // namespace
