// 8x8 prediction error: every level against a brute-force model of its own
// rounding, the stated rounding cases, extreme differences, the optional
// prediction output, pointer checks, and harness registration of the builds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kernels/families/pred_error.h"
#include "tests/kernels/harness.h"
#include "tests/support/sample_plane.h"

namespace {

using testsupport::SamplePlane;

constexpr int kN = 8;
constexpr PrimCpuLevel kLevels[] = {PRIM_LEVEL_GENERIC, PRIM_LEVEL_SSE, PRIM_LEVEL_SSE2,
                                    PRIM_LEVEL_SSE3};
// Only bits 2 and 3 select the interpolation. 1, 5, 9 and 13 must therefore act like 0, 4, 8 and
// 12, and 0x7ffffff2, whose bits 2 and 3 are clear, like mode 0.
constexpr int32_t kModes[] = {0, 4, 8, 12, 1, 5, 9, 13, 0x7ffffff2};

// How a level interpolates: the scalar builds honour the rounding control and
// form the diagonal exactly; the SIMD builds average bytes rounding up, the
// diagonal through the horizontal averages of both rows.
enum class Rule { Scalar, Simd };

Rule ruleAt(int level) {
    // This relies on the level constants rising from GENERIC through SSE and SSE2 to SSE3.
    return level >= PRIM_LEVEL_SSE2 ? Rule::Simd : Rule::Scalar;
}

// Predicts one sample: mode 4 averages with the sample below, 8 with the one to the right, 12 with
// both and the diagonal neighbour. Half-pel modes thus need one extra row or column, which is why
// the reference planes are kN + 1 each way. The SIMD rule ignores c.
int predict(const SamplePlane& r, int x, int y, int32_t mode, int c, Rule rule) {
    const int a = r.at(x, y);
    const auto two = [&](int u, int w) {
        // Taps 10 and 11 give (10 + 11 + 1) >> 1 = 11 under the SIMD rule and under the scalar
        // rule with c = 0, but (22 - 1) >> 1 = 10 with c = 1.
        return rule == Rule::Simd ? (u + w + 1) >> 1 : (u + w + 1 - c) >> 1;
    };
    switch (mode & 12) {
    case 0:
        return a;
    case 4:
        return two(a, r.at(x, y + 1));
    case 8:
        return two(a, r.at(x + 1, y));
    default: {
        const int b = r.at(x + 1, y), cc = r.at(x, y + 1), d = r.at(x + 1, y + 1);
        // The two rules can part even with c = 0. Taps 0, 1 over 0, 0 average to 1 and 0 and then
        // to 1 in the SIMD form, while the scalar sum gives (1 + 2) >> 2 = 0.
        return rule == Rule::Simd ? two(two(a, b), two(cc, d)) : (a + b + cc + d + 2 - c) >> 2;
    }
    }
}

// The 16-bit output blocks, each with its own step (in elements) and guard
// bands; elements between rows must stay untouched too.
struct Outputs {
    // The default steps are wider than a row and unequal, leaving gaps of 3 and 1 elements. A
    // kernel that packed its rows or swapped the two steps would write into the wrong elements.
    explicit Outputs(int diffStride = 11, int predStride = 9)
        : diffStride(diffStride), predStride(predStride), diff(std::size_t(kN * diffStride)),
          pred(std::size_t(kN * predStride)) {}
    int diffStride, predStride;
    harness::Guarded<int16_t> diff, pred;
    int16_t& d(int x, int y) { return diff[std::size_t(y * diffStride + x)]; }
    int16_t& p(int x, int y) { return pred[std::size_t(y * predStride + x)]; }
};

// Fills out with what a kernel following the given rule should write. Without withPred the
// prediction block keeps its initial contents, so comparing it later also proves that the kernel
// left it alone.
void model(const SamplePlane& src, const SamplePlane& ref, int32_t mode, int c, Rule rule,
           bool withPred, Outputs& out) {
    for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x) {
            const int p = predict(ref, x, y, mode, c, rule);
            // The difference runs from -255 to 255, which is why the outputs are 16 bits wide.
            out.d(x, y) = int16_t(src.at(x, y) - p);
            if (withPred)
                out.p(x, y) = int16_t(p);
        }
}

PrimStatus run(PrimPredError8x8Fn* fn, const SamplePlane& src, const SamplePlane& ref, int32_t mode,
               int c, bool withPred, Outputs& out) {
    // The kernel takes its output steps in bytes, hence the doubling: 11 elements of int16_t
    // become 22. The prediction step is passed even when the pointer is null.
    return fn(src.origin(), src.step(), ref.origin(), ref.step(), out.diff.data(),
              out.diffStride * 2, withPred ? out.pred.data() : nullptr, out.predStride * 2, mode,
              c);
}

int32_t randomStep(harness::Rng& rng, int cols) {
    const int32_t step = int32_t(rng.range(cols, cols + 24));
    // Some planes get a negative step, so that later rows lie at lower addresses. The magnitude is
    // at least cols, which keeps rows from overlapping.
    return rng.range(0, 3) == 0 ? -step : step;
}

void fillPlane(harness::Rng& rng, SamplePlane& p, harness::Pattern pattern) {
    // Filling row by row through at() works for either sign of the step and leaves the padding
    // between rows out of the pattern.
    for (int y = 0; y < p.rows(); ++y)
        harness::fill(rng, &p.at(0, y), std::size_t(p.cols()), uint8_t(0), uint8_t(255), pattern);
}

std::string traceOf(int level, int32_t mode, int c, bool withPred) {
    return "level " + std::to_string(level) + " mode " + std::to_string(mode) + " c " +
           std::to_string(c) + (withPred ? " with prediction" : " without prediction");
}

bool same(const Outputs& a, const Outputs& b) {
    // The blocks are compared whole and the guard bands of both sides are checked, so a stray
    // write fails even where every sample is right.
    return a.diff.firstDifference(b.diff) == harness::Guarded<int16_t>::kNoDifference &&
           a.pred.firstDifference(b.pred) == harness::Guarded<int16_t>::kNoDifference &&
           a.diff.guardsIntact() && a.pred.guardsIntact() && b.diff.guardsIntact() &&
           b.pred.guardsIntact();
}

TEST(PredError, EveryLevelMatchesTheModelOfItsRounding) {
    harness::Rng rng(harness::slotSeed(harness::runSeed(), "PredError.levels"));
    for (int level : kLevels) {
        PrimLevelGuard guard(level);
        for (int round = 0; round < 10; ++round) {
            SamplePlane src(kN, kN, randomStep(rng, kN)),
                ref(kN + 1, kN + 1, randomStep(rng, kN + 1));
            // Ten rounds go through the five patterns twice. In rounds 1 and 6 the reference is
            // filled with Max instead of the source's pattern.
            const harness::Pattern pattern = harness::kPatterns[round % 5];
            fillPlane(rng, src, pattern);
            fillPlane(rng, ref, round % 5 == 1 ? harness::Pattern::Max : pattern);
            for (int32_t mode : kModes)
                for (int c : {0, 1})
                    for (bool withPred : {false, true}) {
                        SCOPED_TRACE(traceOf(level, mode, c, withPred));
                        // Both blocks are new for each case, so values left by an earlier call
                        // cannot hide a missing write.
                        Outputs want, got;
                        model(src, ref, mode, c, ruleAt(level), withPred, want);
                        ASSERT_EQ(run(primPredError8x8, src, ref, mode, c, withPred, got),
                                  PRIM_STS_OK);
                        EXPECT_TRUE(same(want, got));
                    }
        }
    }
}

TEST(PredError, HalfPelRoundingByLevelAndControl) {
    // Mode 8 over a row of 10, 11, 10, 11...; mode 12 over taps 0, 1 above
    // 0, 0 (or 0, 0 above 0, 1 on the odd rows).
    SamplePlane tens(kN + 1, kN + 1, 9), diagonal(kN + 1, kN + 1, 9);
    // This plane is not filled, and the expected difference of -want below depends on its samples
    // being 0.
    const SamplePlane src(kN, kN, 8);
    for (int y = 0; y <= kN; ++y)
        for (int x = 0; x <= kN; ++x) {
            tens.at(x, y) = uint8_t(10 + (x & 1));
            // A one at odd x and even y puts exactly one 1 into every 2 x 2 group of taps, so a
            // single expected value holds for the whole block.
            diagonal.at(x, y) = uint8_t((x & 1) && !(y & 1));
        }
    struct Row {
        const SamplePlane* ref;
        int32_t mode;
        int c;
        int scalar, simd; // the prediction at levels 1-2 and 3-4
    };
    // Mode 8 sums 10 + 11 = 21 at every sample: (21 + 1) >> 1 = 11, or (21 + 1 - 1) >> 1 = 10 for
    // the scalar builds with c = 1. On the diagonal the scalar builds get 3 >> 2 or 2 >> 2, both
    // 0, while the SIMD builds average 1 and 0 up to 1.
    const Row rows[] = {{&tens, 8, 0, 11, 11},
                        {&tens, 8, 1, 10, 11},
                        {&diagonal, 12, 0, 0, 1},
                        {&diagonal, 12, 1, 0, 1}};
    for (int level : kLevels) {
        PrimLevelGuard guard(level);
        for (const Row& r : rows) {
            SCOPED_TRACE(traceOf(level, r.mode, r.c, true));
            Outputs out;
            ASSERT_EQ(run(primPredError8x8, src, *r.ref, r.mode, r.c, true, out), PRIM_STS_OK);
            const int want = ruleAt(level) == Rule::Simd ? r.simd : r.scalar;
            for (int y = 0; y < kN; ++y)
                for (int x = 0; x < kN; ++x) {
                    ASSERT_EQ(out.p(x, y), want) << x << "," << y;
                    ASSERT_EQ(out.d(x, y), -want) << x << "," << y;
                }
        }
    }
}

TEST(PredError, ExtremeSamplesGiveDifferencesOf255) {
    // Only white is filled; black depends on its samples being 0.
    SamplePlane white(kN + 1, kN + 1, 9), black(kN + 1, kN + 1, 9);
    for (int y = 0; y <= kN; ++y)
        for (int x = 0; x <= kN; ++x)
            white.at(x, y) = 255;
    for (int level : kLevels) {
        PrimLevelGuard guard(level);
        // On flat planes both rules return the sample itself, even with c = 1: (4 * 255 + 2 - 1)
        // >> 2 = 255 and (0 + 2 - 1) >> 2 = 0. One set of expected values therefore serves every
        // level and mode.
        for (int32_t mode : {0, 4, 8, 12}) {
            SCOPED_TRACE(traceOf(level, mode, 0, true));
            Outputs low, high;
            run(primPredError8x8, black, white, mode, 1, true, low);
            run(primPredError8x8, white, black, mode, 1, true, high);
            for (int y = 0; y < kN; ++y)
                for (int x = 0; x < kN; ++x) {
                    EXPECT_EQ(low.d(x, y), -255);
                    EXPECT_EQ(low.p(x, y), 255);
                    EXPECT_EQ(high.d(x, y), 255);
                    EXPECT_EQ(high.p(x, y), 0);
                }
        }
    }
}

TEST(PredError, NullPointersTouchNoOutput) {
    const SamplePlane p(kN + 1, kN + 1, 9);
    const uint8_t* s = p.origin();
    for (int level : kLevels) {
        PrimLevelGuard guard(level);
        Outputs out, untouched;
        int16_t* d = out.diff.data();
        int16_t* q = out.pred.data();
        // The steps 22 and 18 are the default 11 and 9 elements of Outputs in bytes. The
        // prediction pointer has no case here because null is a valid value for it.
        EXPECT_EQ(primPredError8x8(nullptr, 9, s, 9, d, 22, q, 18, 12, 0), PRIM_STS_NULL_PTR);
        EXPECT_EQ(primPredError8x8(s, 9, nullptr, 9, d, 22, q, 18, 12, 0), PRIM_STS_NULL_PTR);
        EXPECT_EQ(primPredError8x8(s, 9, s, 9, nullptr, 22, q, 18, 12, 0), PRIM_STS_NULL_PTR);
        // One comparison after the three calls covers them all, since none of them may write
        // anything.
        EXPECT_TRUE(same(untouched, out)) << "level " << level;
    }
}

TEST(PredError, TablesHoldOneKernelPerModeAndOutput) {
    for (const PrimPredErrorTable* t : {&primPredErrorTableGeneric, &primPredErrorTableSse,
                                        &primPredErrorTableSse2, &primPredErrorTableSse3}) {
        // Each mode owns four slots. The last two must repeat the first, so only the lowest index
        // bit can choose a different kernel.
        for (int mode = 0; mode < 16; mode += 4) {
            ASSERT_NE(t->single[mode], nullptr);
            ASSERT_NE(t->single[mode + 1], nullptr);
            EXPECT_EQ(t->single[mode + 2], t->single[mode]);
            EXPECT_EQ(t->single[mode + 3], t->single[mode]);
        }
        for (PrimPredErrorBidirBlockFn* k : t->bidir)
            EXPECT_EQ(k, nullptr); // no entry reaches the two-reference kernels
    }
    // The scalar kernels test the prediction pointer themselves.
    EXPECT_EQ(primPredErrorTableGeneric.single[1], primPredErrorTableGeneric.single[0]);
    EXPECT_NE(primPredErrorTableSse2.single[1], primPredErrorTableSse2.single[0]);
}

// ---- Harness registration ----

void checkPredError(harness::Check<PrimPredError8x8Fn>& c) {
    for (harness::Pattern pattern : harness::kPatterns) {
        for (int round = 0; round < 4; ++round) {
            SamplePlane src(kN, kN, randomStep(c.rng(), kN)),
                ref(kN + 1, kN + 1, randomStep(c.rng(), kN + 1));
            fillPlane(c.rng(), src, pattern);
            fillPlane(c.rng(), ref, pattern);
            for (int32_t mode : kModes)
                for (int rc : {0, 1})
                    for (bool withPred : {false, true}) {
                        const std::string size = harness::dims(kN, kN) + "_mode" +
                                                 std::to_string(mode) + "_c" + std::to_string(rc) +
                                                 (withPred ? "_pred" : "");
                        Outputs want, got;
                        // The two runs are arguments of one call and may happen in either order.
                        // That is harmless because each writes its own Outputs.
                        c.expectEqual(size, run(c.ref(), src, ref, mode, rc, withPred, want),
                                      run(c.build(), src, ref, mode, rc, withPred, got));
                        // The SIMD builds differ where they round: every half-pel
                        // mode with c = 1 and the diagonal; there they are held to
                        // their own model.
                        const int m = mode & 12;
                        // Mode 0 does not round, and with c = 0 both rules compute a two-tap
                        // average as (u + w + 1) >> 1, so in those cases a SIMD build must equal
                        // the reference exactly. Widening this condition would drop that direct
                        // comparison.
                        if (ruleAt(c.level()) == Rule::Simd && m != 0 && (rc == 1 || m == 12)) {
                            Outputs simd;
                            model(src, ref, mode, rc, Rule::Simd, withPred, simd);
                            c.expectSame(size, simd.diff, got.diff);
                            // When no prediction was asked for, the model left its block
                            // untouched, so this checks that the build did too.
                            c.expectSame(size, simd.pred, got.pred);
                        } else {
                            c.expectSame(size, want.diff, got.diff);
                            c.expectSame(size, want.pred, got.pred);
                        }
                    }
        }
    }
}
// The object sits at namespace scope, so it is constructed with the program's other globals and no
// test here has to name it.
harness::PrimSlot<PrimPredError8x8Fn> predErrorSlot("primPredError8x8", primPredError8x8Table,
                                                    checkPredError);

} // namespace
