// Motion metrics: every level against a brute-force model of its own
// arithmetic, the rounding the levels differ in, pointer checks, the variance,
// and harness registration of the builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "kernels/families/motion_metric.h"
#include "kernels/prim_cpu.h"
#include "tests/kernels/harness.h"
#include "tests/support/sample_plane.h"

namespace {

using testsupport::SamplePlane;

// Side of the block in samples. Half-pel predictions read one row and one column further, so
// reference planes are built as kN + 1 by kN + 1 while source planes need just kN by kN.
constexpr int kN = 16;
// These values are passed to PrimLevelGuard and compared with >= in sadDiagonalAt, so their
// numeric order matters as well as their identity.
constexpr PrimCpuLevel kLevels[] = {PRIM_LEVEL_GENERIC, PRIM_LEVEL_SSE, PRIM_LEVEL_SSE2,
                                    PRIM_LEVEL_SSE3};
// Mode values: the four modes and some that only their bits 2 and 3 decide.
constexpr int32_t kModes[] = {0, 4, 8, 12, 1, 2, 3, 5, 13};
// Start value for outputs. A sum of absolute or squared differences cannot be -1, so a result that
// was left unwritten does not pass for a real one.
constexpr int32_t kUnset = -1;

// How a level forms the diagonal prediction.
enum class Diagonal { Exact, HorizontalFirst };

// Gives the rounding to expect from primSadHalfPel16x16 at a level. It relies on the level
// constants growing with the instruction set, which puts SSE3 in the same group as SSE2.
Diagonal sadDiagonalAt(int level) {
    return level >= PRIM_LEVEL_SSE2 ? Diagonal::HorizontalFirst : Diagonal::Exact;
}

// Average of two samples with halves rounded up, so avg(10, 11) is 11. Nesting it rounds more than
// once, which is what separates the two Diagonal forms.
int avg(int u, int w) {
    return (u + w + 1) >> 1;
}

// The prediction of sample (x, y) of r with the bits 2 and 3 of mode.
int predict(const SamplePlane& r, int x, int y, int32_t mode, Diagonal diagonal) {
    // The margin matters from here on: at x = 15 or y = 15 the half-pel cases read column or row
    // 16, so r must have at least 17 of each.
    const int a = r.at(x, y);
    // Bits other than 2 and 3 are dropped, so modes 1, 2 and 3 act as 0, 5 acts as 4 and 13 acts
    // as 12.
    switch (mode & 12) {
    case 0:
        return a;
    case 4:
        return avg(a, r.at(x, y + 1));
    case 8:
        return avg(a, r.at(x + 1, y));
    default: {
        // Taps 0, 0, 0, 1 tell the two forms apart: the exact one gives (1 + 2) >> 2 = 0, while
        // the nested one gives avg(avg(0, 0), avg(0, 1)) = avg(0, 1) = 1. The nested form can come
        // out higher than the exact one but not lower.
        const int b = r.at(x + 1, y), c = r.at(x, y + 1), d = r.at(x + 1, y + 1);
        return diagonal == Diagonal::Exact ? (a + b + c + d + 2) >> 2 : avg(avg(a, b), avg(c, d));
    }
    }
}

// The caller picks the diagonal form, because the SAD is the one entry whose expected value
// depends on the level.
int64_t modelSad(const SamplePlane& src, const SamplePlane& ref, int32_t mode, Diagonal diagonal) {
    int64_t sum = 0;
    for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x)
            sum += std::abs(predict(ref, x, y, mode, diagonal) - src.at(x, y));
    return sum;
}

// Has no Diagonal parameter: the squared error is expected to use the exact four-tap form at every
// level, unlike the SAD.
int64_t modelSse(const SamplePlane& src, const SamplePlane& ref, int32_t mode) {
    int64_t sum = 0;
    for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x) {
            // The difference is widened before it is squared and summed. The largest total, 256 x
            // 255 x 255 = 16646400, still fits the int32_t result it is compared with.
            const int64_t d = predict(ref, x, y, mode, Diagonal::Exact) - src.at(x, y);
            sum += d * d;
        }
    return sum;
}

// Each reference has its own mode and step. Both predictions are first formed and rounded by
// themselves, then averaged with halves rounded up, so 10 and 11 predict 11 rather than 10.
int64_t modelSseBidir(const SamplePlane& src, const SamplePlane& ref1, int32_t mode1,
                      const SamplePlane& ref2, int32_t mode2) {
    int64_t sum = 0;
    for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x) {
            const int p = avg(predict(ref1, x, y, mode1, Diagonal::Exact),
                              predict(ref2, x, y, mode2, Diagonal::Exact));
            const int64_t d = p - src.at(x, y);
            sum += d * d;
        }
    return sum;
}

// A source block and a reference with its half-pel margin, at the ends of
// exactly sized allocations and with steps of their own (either sign).
struct Blocks {
    // src is 16 by 16 and the two references are 17 by 17. ref2 matters to the bidirectional
    // metrics alone, but it is filled in any case.
    SamplePlane src, ref, ref2;
};

// Draws a step whose magnitude starts at cols, so that rows do not overlap, with up to 24 spare
// samples between them. One of the outcomes of range(0, 3) makes it negative, and the rows then
// run backwards through memory.
int32_t randomStep(harness::Rng& rng, int cols) {
    const int32_t step = int32_t(rng.range(cols, cols + 24));
    return rng.range(0, 3) == 0 ? -step : step;
}

Blocks makeBlocks(harness::Rng& rng, harness::Pattern pattern) {
    // Initializers inside braces are evaluated left to right, so the three step draws happen in a
    // fixed order and the same seed gives the same blocks.
    Blocks b{SamplePlane(kN, kN, randomStep(rng, kN)),
             SamplePlane(kN + 1, kN + 1, randomStep(rng, kN + 1)),
             SamplePlane(kN + 1, kN + 1, randomStep(rng, kN + 1))};
    // Filling goes row by row through at(0, y), since a plane is not one contiguous run when its
    // step is wider than the row or negative.
    for (SamplePlane* p : {&b.src, &b.ref, &b.ref2}) {
        for (int y = 0; y < p->rows(); ++y)
            harness::fill(rng, &p->at(0, y), std::size_t(p->cols()), uint8_t(0), uint8_t(255),
                          pattern);
    }
    // The extreme patterns compare a block of one extreme with the other.
    if (pattern == harness::Pattern::Min || pattern == harness::Pattern::Max) {
        // The fill gave all three planes the same extreme, which would make every difference 0.
        // Turning src to the opposite one gives the largest difference, 255, at each sample in
        // every mode.
        const uint8_t other = pattern == harness::Pattern::Min ? 255 : 0;
        for (int y = 0; y < kN; ++y)
            for (int x = 0; x < kN; ++x)
                b.src.at(x, y) = other;
    }
    return b;
}

// A reference whose samples at odd columns of odd rows are 1 and all others 0:
// every diagonal prediction has the taps 0, 0, 0, 1 in some order of rows, so
// the exact form gives 0 and the byte averages 1.
SamplePlane oddOnes() {
    // The step of 40 leaves a gap after each row of 17 samples, so the tests that use this plane
    // must pass r.step() and not its width.
    SamplePlane r(kN + 1, kN + 1, 40);
    // Any 2 by 2 window holds exactly one position where both coordinates are odd. At (0, 0) that
    // is the tap d, at (1, 1) it is the tap a, and so on, which is why the choice of sample does
    // not change the prediction.
    for (int y = 0; y <= kN; ++y)
        for (int x = 0; x <= kN; ++x)
            r.at(x, y) = uint8_t((x & 1) && (y & 1));
    return r;
}

std::string traceOf(int level, int32_t mode, int round) {
    return "level " + std::to_string(level) + " mode " + std::to_string(mode) + " round " +
           std::to_string(round);
}

TEST(MotionMetric, EveryLevelMatchesTheModelOfItsArithmetic) {
    // The seed is derived from the run seed and a name for this test. One generator serves the
    // whole test and is not reseeded, so each level continues the stream and sees blocks of its
    // own.
    harness::Rng rng(harness::slotSeed(harness::runSeed(), "MotionMetric.levels"));
    for (int level : kLevels) {
        PrimLevelGuard guard(level);
        for (int round = 0; round < 10; ++round) {
            // Ten rounds over an index modulo 5 use each of those five patterns twice per level.
            const harness::Pattern pattern = harness::kPatterns[round % 5];
            Blocks b = makeBlocks(rng, pattern);
            for (int32_t mode : kModes) {
                SCOPED_TRACE(traceOf(level, mode, round));
                int32_t sad = kUnset, sse = kUnset, bidir = kUnset;
                // The bounds 0 to 8 are the indices of the nine entries of kModes, here and in the
                // checks below; they have to change together with that array. The second mode is
                // drawn independently, so mixed pairs such as 4 with 12 come up too.
                const int32_t mode2 = kModes[rng.range(0, 8)];
                // ASSERT ends the test at a bad status, because the sums compared below would then
                // still hold kUnset. Mind the argument order: the SAD takes the result before the
                // mode, the squared errors take the mode first.
                ASSERT_EQ(primSadHalfPel16x16(b.src.origin(), b.src.step(), b.ref.origin(),
                                              b.ref.step(), &sad, mode),
                          PRIM_STS_OK);
                ASSERT_EQ(primSse16x16(b.src.origin(), b.src.step(), b.ref.origin(), b.ref.step(),
                                       mode, &sse),
                          PRIM_STS_OK);
                ASSERT_EQ(primSseBidir16x16(b.src.origin(), b.src.step(), b.ref.origin(),
                                            b.ref.step(), mode, b.ref2.origin(), b.ref2.step(),
                                            mode2, &bidir),
                          PRIM_STS_OK);
                // Only this expectation depends on the level. The two squared errors below must
                // come out the same at all four.
                EXPECT_EQ(sad, modelSad(b.src, b.ref, mode, sadDiagonalAt(level)));
                EXPECT_EQ(sse, modelSse(b.src, b.ref, mode));
                EXPECT_EQ(bidir, modelSseBidir(b.src, b.ref, mode, b.ref2, mode2));
            }
        }
    }
}

TEST(MotionMetric, ExtremeBlocksReachTheLargestSums) {
    // black is not written to: the expected sums count on a new plane holding zeros. white
    // includes the margin row and column, so the half-pel modes also predict 255 at the right and
    // bottom edges.
    SamplePlane white(kN + 1, kN + 1, 17), black(kN, kN, 16);
    for (int y = 0; y <= kN; ++y)
        for (int x = 0; x <= kN; ++x)
            white.at(x, y) = 255;
    for (int level : kLevels) {
        PrimLevelGuard guard(level);
        for (int32_t mode : {0, 4, 8, 12}) {
            SCOPED_TRACE(traceOf(level, mode, 0));
            int32_t sad = kUnset, sse = kUnset, bidir = kUnset;
            // The statuses are not looked at here. A call that failed without writing would leave
            // kUnset and miss the sums below.
            primSadHalfPel16x16(black.origin(), 16, white.origin(), 17, &sad, mode);
            primSse16x16(black.origin(), 16, white.origin(), 17, mode, &sse);
            primSseBidir16x16(black.origin(), 16, white.origin(), 17, mode, white.origin(), 17, 0,
                              &bidir);
            // 256 samples x 255, a sum that is already too large for a signed 16-bit accumulator.
            EXPECT_EQ(sad, 65280);
            // 256 samples x 255 x 255. The bidirectional sum is the same, because avg(255, 255) is
            // 255 again.
            EXPECT_EQ(sse, 16646400);
            EXPECT_EQ(bidir, 16646400);
        }
    }
}

TEST(MotionMetric, DiagonalSadRoundsOnceBelowSse2AndTwiceAbove) {
    const SamplePlane ref = oddOnes();
    const SamplePlane zero(kN, kN, 16);
    struct Row {
        PrimCpuType type; // chosen through the processor-type setter
        PrimCpuLevel level;
        int32_t sad;
    };
    // The SAD is 0 where the diagonal is rounded once, and 256 where it is rounded twice: each of
    // the 256 samples is then predicted as 1 against a source of 0.
    const Row rows[] = {{PRIM_CPU_UNKNOWN, PRIM_LEVEL_GENERIC, 0},
                        {PRIM_CPU_F6_SSE, PRIM_LEVEL_SSE, 0},
                        {PRIM_CPU_F15_SSE2, PRIM_LEVEL_SSE2, 256},
                        {PRIM_CPU_F15_SSE3, PRIM_LEVEL_SSE3, 256}};
    // The loop changes the level through primSetCpu instead of a guard per row, so one guard
    // around the whole loop covers all of those changes.
    PrimLevelGuard restore(PRIM_LEVEL_GENERIC);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.level);
        ASSERT_EQ(primSetCpu(r.type), PRIM_STS_OK);
        // Confirms that the processor type led to the expected level. Without it, a wrong mapping
        // would show up as a wrong SAD and look like a rounding error.
        ASSERT_EQ(primCpuLevel.load(), r.level);
        int32_t sad = kUnset, sse = kUnset, bidir = kUnset;
        // Mode 12 on this reference is the case that separates the two roundings. The step has to
        // come from ref, whose rows are 40 apart.
        primSadHalfPel16x16(zero.origin(), 16, ref.origin(), ref.step(), &sad, 12);
        primSse16x16(zero.origin(), 16, ref.origin(), ref.step(), 12, &sse);
        // The second reference is the 16 by 16 zero plane, which has no margin, so its mode must
        // stay full-pel. It would also expose a diagonal rounded twice: avg(1, 0) is 1, and the
        // sum would be 256 instead of 0.
        primSseBidir16x16(zero.origin(), 16, ref.origin(), ref.step(), 12, zero.origin(), 16, 0,
                          &bidir);
        EXPECT_EQ(sad, r.sad);
        EXPECT_EQ(sse, 0);
        EXPECT_EQ(bidir, 0); // the exact prediction 0 averaged with 0
    }
}

TEST(MotionMetric, NullPointersFailBeforeTheModeIsLookedAt) {
    const SamplePlane p(kN + 1, kN + 1, 17);
    // One 17 by 17 plane serves as source and as reference, which leaves the null argument as the
    // one thing wrong with the pointers of each call.
    const uint8_t* s = p.origin();
    for (int level : kLevels) {
        PrimLevelGuard guard(level);
        // 0 and 12 are modes used elsewhere in these tests, while 99 and -1 are not among the
        // values of kModes. The null status must win in each case.
        for (int32_t mode : {0, 12, 99, -1}) {
            SCOPED_TRACE(traceOf(level, mode, 0));
            // An arbitrary value that no call may change. It is compared again after all the
            // calls, which shows that a rejected call leaves the output alone.
            int32_t out = 7;
            // Each call passes exactly one null pointer, so every pointer parameter of the four
            // entries has its check exercised alone: three for the SAD, four for the bidirectional
            // form, three for the squared error and two for the variance.
            const PrimStatus st[] = {
                primSadHalfPel16x16(nullptr, 17, s, 17, &out, mode),
                primSadHalfPel16x16(s, 17, nullptr, 17, &out, mode),
                primSadHalfPel16x16(s, 17, s, 17, nullptr, mode),
                primSseBidir16x16(nullptr, 17, s, 17, mode, s, 17, mode, &out),
                primSseBidir16x16(s, 17, nullptr, 17, mode, s, 17, mode, &out),
                primSseBidir16x16(s, 17, s, 17, mode, nullptr, 17, mode, &out),
                primSseBidir16x16(s, 17, s, 17, mode, s, 17, mode, nullptr),
                primSse16x16(nullptr, 17, s, 17, mode, &out),
                primSse16x16(s, 17, nullptr, 17, mode, &out),
                primSse16x16(s, 17, s, 17, mode, nullptr),
                primVar16x16(nullptr, 17, &out),
                primVar16x16(s, 17, nullptr),
            };
            for (PrimStatus status : st)
                EXPECT_EQ(status, PRIM_STS_NULL_PTR);
            EXPECT_EQ(out, 7);
        }
    }
}

TEST(MotionMetric, VarianceOfFlatStripedAndRandomBlocks) {
    // A negative step makes the entry walk the rows backwards through memory for all three kinds
    // of block.
    SamplePlane b(kN, kN, -20);
    // Captures b by reference, so each call measures the current contents. The status uses EXPECT
    // because ASSERT returns without a value and cannot stand in a lambda that returns one.
    auto variance = [&] {
        int32_t v = kUnset;
        EXPECT_EQ(primVar16x16(b.origin(), b.step(), &v), PRIM_STS_OK);
        return v;
    };
    for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x)
            b.at(x, y) = 255;
    // A flat block has no spread: the squares add up to 256 x 255 x 255, and the sum squared over
    // 256, 65280 x 65280 / 256, is the same 16646400.
    EXPECT_EQ(variance(), 0);
    for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x)
            b.at(x, y) = (y & 1) ? 255 : 0;
    // Half of the samples are 255: the squares give 128 x 65025 = 8323200, the sum is 32640, and
    // 32640 x 32640 / 256 = 4161600 is taken off. The result is not divided by the sample count.
    EXPECT_EQ(variance(), 4161600);

    harness::Rng rng(harness::slotSeed(harness::runSeed(), "MotionMetric.variance"));
    for (int round = 0; round < 20; ++round) {
        // 64 bits are needed for sum * sum, which can reach 65280 x 65280, about 4.26 billion.
        int64_t sum = 0, squares = 0;
        for (int y = 0; y < kN; ++y)
            for (int x = 0; x < kN; ++x) {
                const int v = int(rng.range(0, 255));
                b.at(x, y) = uint8_t(v);
                sum += v;
                squares += v * v;
            }
        // The division truncates before the subtraction, so a remainder is dropped from the mean
        // term. Dividing the whole difference at another point could give a result one off.
        EXPECT_EQ(variance(), squares - sum * sum / 256);
    }
}

// ---- Harness registration ----

void checkSad(harness::Check<PrimSadHalfPel16x16Fn>& c) {
    // A fresh set of planes and steps is drawn for each round, and all nine modes then run on the
    // same samples.
    for (harness::Pattern pattern : harness::kPatterns) {
        for (int round = 0; round < 4; ++round) {
            Blocks b = makeBlocks(c.rng(), pattern);
            for (int32_t mode : kModes) {
                int32_t want = kUnset, got = kUnset;
                const std::string size = harness::dims(kN, kN) + "_mode" + std::to_string(mode);
                // This result stands as the expectation for every case except the diagonal ones
                // replaced below.
                c.ref()(b.src.origin(), b.src.step(), b.ref.origin(), b.ref.step(), &want, mode);
                c.expectEqual(size, PRIM_STS_OK,
                              c.build()(b.src.origin(), b.src.step(), b.ref.origin(), b.ref.step(),
                                        &got, mode));
                // The diagonal byte averages of the SSE2 and SSE3 builds are
                // checked against their own model.
                if ((mode & 12) == 12 && c.level() >= PRIM_LEVEL_SSE2) {
                    // Modes 12 and 13 get here at SSE2 and above. The cast is harmless, since the
                    // largest sum is 65280.
                    want = int32_t(modelSad(b.src, b.ref, mode, Diagonal::HorizontalFirst));
                }
                c.expectEqual(size, want, got);
            }
        }
    }
}
// A namespace-scope object, so the slot is set up during static initialization, before any test
// runs. The builds come from the table.
harness::PrimSlot<PrimSadHalfPel16x16Fn> sadSlot("primSadHalfPel16x16", primSadHalfPel16x16Table,
                                                 checkSad);

void checkSseBidir(harness::Check<PrimSseBidir16x16Fn>& c) {
    for (harness::Pattern pattern : harness::kPatterns) {
        for (int round = 0; round < 4; ++round) {
            Blocks b = makeBlocks(c.rng(), pattern);
            for (int32_t mode1 : kModes) {
                // Both full-pel half the time: the path of the level's kernel.
                const int32_t mode2 = c.rng().coin() ? 0 : kModes[c.rng().range(0, 8)];
                // With a fair coin, a side is full-pel in 1/2 + 1/2 x 4/9 = 13/18 of the draws,
                // because modes 0 to 3 all count as full-pel. Both sides together make 169/324, a
                // little over half.
                const int32_t m1 = c.rng().coin() ? 0 : mode1;
                int32_t want = kUnset, got = kUnset;
                const std::string size = harness::dims(kN, kN) + "_modes" + std::to_string(m1) +
                                         "_" + std::to_string(mode2);
                // The reference runs on the very same planes and modes as the build, so no
                // separate model is needed for this metric.
                c.ref()(b.src.origin(), b.src.step(), b.ref.origin(), b.ref.step(), m1,
                        b.ref2.origin(), b.ref2.step(), mode2, &want);
                c.expectEqual(size, PRIM_STS_OK,
                              c.build()(b.src.origin(), b.src.step(), b.ref.origin(), b.ref.step(),
                                        m1, b.ref2.origin(), b.ref2.step(), mode2, &got));
                c.expectEqual(size, want, got);
            }
        }
    }
}
harness::PrimSlot<PrimSseBidir16x16Fn> sseBidirSlot("primSseBidir16x16", primSseBidir16x16Table,
                                                    checkSseBidir);

// primSse16x16 has no generic build: it runs the SSE3-level kernels, which
// are held to this exact four-tap model.
PrimStatus sseModel(const uint8_t* src, int32_t srcStep, const uint8_t* ref, int32_t refStep,
                    int32_t mode, int32_t* result) {
    // Offsets of the right and lower taps. An offset of 0 makes a tap repeat, so one formula
    // covers all modes: for mode 8 it is (2a + 2b + 2) >> 2, equal to (a + b + 1) >> 1, and for
    // mode 0 it is 4a >> 2 = a.
    const std::ptrdiff_t h = (mode & 8) ? 1 : 0, v = (mode & 4) ? refStep : 0;
    const int round = (mode & 12) ? 2 : 0;
    int32_t sum = 0;
    for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x) {
            // The row index is widened before the multiplication, and a negative refStep moves r
            // backwards as intended.
            const uint8_t* r = ref + std::ptrdiff_t(y) * refStep + x;
            const int d = ((r[0] + r[h] + r[v] + r[v + h] + round) >> 2) -
                          src[std::ptrdiff_t(y) * srcStep + x];
            // The int32_t total is enough: at most 256 x 65025 = 16646400.
            sum += d * d;
        }
    *result = sum;
    // There is a status just to match the signature of the entry. The model does not check its
    // pointers, so it must be given valid ones.
    return PRIM_STS_OK;
}
// Works like checkSad without any replaced expectation, since the reference already has the exact
// rounding for the diagonal.
void checkSse(harness::Check<PrimSse16x16Fn>& c) {
    for (harness::Pattern pattern : harness::kPatterns) {
        for (int round = 0; round < 4; ++round) {
            Blocks b = makeBlocks(c.rng(), pattern);
            for (int32_t mode : kModes) {
                int32_t want = kUnset, got = kUnset;
                const std::string size = harness::dims(kN, kN) + "_mode" + std::to_string(mode);
                c.ref()(b.src.origin(), b.src.step(), b.ref.origin(), b.ref.step(), mode, &want);
                c.expectEqual(size, PRIM_STS_OK,
                              c.build()(b.src.origin(), b.src.step(), b.ref.origin(), b.ref.step(),
                                        mode, &got));
                c.expectEqual(size, want, got);
            }
        }
    }
}
// The candidate is the entry primSse16x16 itself and not a kernel taken from a set, so its status
// is compared as well as its sum.
harness::Slot<PrimSse16x16Fn> sseSlot("primSse16x16", sseModel,
                                      {{"sse3", harness::Isa::Sse2, -1, primSse16x16}}, checkSse);

// ---- The kernels no entry uses, against their plain models ----

using harness::Isa;
using harness::Pattern;

// The builds of one kernel in the sets that have it: the SSE level's MMX set only for the
// full-pel squared error, the SSE2 and SSE3 sets (one code) for all.
template <typename Fn>
std::vector<harness::Candidate<Fn>> setBuilds(Fn* PrimMotionMetricExtras::*kernel) {
    // The pointer to member picks the same kernel from both sets. extras is dereferenced while the
    // slots are being constructed, so both sets must already hold a valid extras pointer by then.
    return {{"sse2", Isa::Sse2, PRIM_LEVEL_SSE2, primMotionMetricSetSse2.extras->*kernel},
            {"sse3", Isa::Sse2, PRIM_LEVEL_SSE3, primMotionMetricSetSse3.extras->*kernel}};
}

// Fills the samples of each row and leaves the gaps between rows alone. Unlike makeBlocks it does
// not oppose the extremes, so two planes filled with Min are equal.
void fillPlane(harness::Rng& rng, SamplePlane& p, Pattern pattern) {
    for (int y = 0; y < p.rows(); ++y)
        harness::fill(rng, &p.at(0, y), std::size_t(p.cols()), uint8_t(0), uint8_t(255), pattern);
}

// Adapts sseModel to the kernel's signature: the unnamed mode is ignored, 0 is passed for
// full-pel, and the status is dropped.
void sseFullModel(const uint8_t* src, int32_t srcStep, const uint8_t* ref, int32_t refStep, int32_t,
                  int32_t* result) {
    sseModel(src, srcStep, ref, refStep, 0, result);
}
void checkSseFull(harness::Check<PrimSseModeKernelFn>& c) {
    for (Pattern pattern : harness::kPatterns) {
        for (int round = 0; round < 4; ++round) {
            Blocks b = makeBlocks(c.rng(), pattern);
            int32_t want = kUnset, got = kUnset;
            // A random mode with an unchanged expectation shows that the kernel does not react to
            // it: with 12 it must still return the full-pel sum.
            const int32_t mode = kModes[c.rng().range(0, 8)]; // not looked at
            c.ref()(b.src.origin(), b.src.step(), b.ref.origin(), b.ref.step(), mode, &want);
            c.build()(b.src.origin(), b.src.step(), b.ref.origin(), b.ref.step(), mode, &got);
            c.expectEqual(harness::dims(kN, kN), want, got);
        }
    }
}
// These kernels come straight from the sets and not through extras, and this is the one slot here
// with a build that needs no more than Isa::Sse.
harness::Slot<PrimSseModeKernelFn>
    sseFullSlot("primMetricSseFull", sseFullModel,
                {{"sse", Isa::Sse, PRIM_LEVEL_SSE, primMotionMetricSetSse.sseFull},
                 {"sse2", Isa::Sse2, PRIM_LEVEL_SSE2, primMotionMetricSetSse2.sseFull}},
                checkSseFull);

// The ten pair kernels, one slot each, named by their mode pair.
void checkSseBidirPair(harness::Check<PrimSseBidirPairKernelFn>& c) {
    for (Pattern pattern : harness::kPatterns) {
        for (int round = 0; round < 4; ++round) {
            Blocks b = makeBlocks(c.rng(), pattern);
            // Both references share a step: the second one lies inside the first's rows.
            SamplePlane& ref2 = b.ref2;
            // The pair kernels take a single step for both references, while makeBlocks gives ref2
            // its own. The samples are therefore copied, margin included, into a plane with the
            // step of ref, sign included.
            SamplePlane ref2Shared(kN + 1, kN + 1, b.ref.step());
            for (int y = 0; y <= kN; ++y)
                for (int x = 0; x <= kN; ++x)
                    ref2Shared.at(x, y) = ref2.at(x, y);
            int32_t want = kUnset, got = kUnset;
            // Argument order differs from the entry: the two reference pointers come together,
            // followed by their common step, and there is no mode because each kernel is fixed to
            // its pair.
            c.ref()(b.src.origin(), b.src.step(), b.ref.origin(), ref2Shared.origin(), b.ref.step(),
                    &want);
            c.build()(b.src.origin(), b.src.step(), b.ref.origin(), ref2Shared.origin(),
                      b.ref.step(), &got);
            c.expectEqual(harness::dims(kN, kN), want, got);
        }
    }
}
// The lambda runs once, when this constant is initialized; its value carries no information. It
// exists so that slots can be registered from a loop.
const bool pairSlots = [] {
    // The index i ties together the mode pair in the name, the model and both builds, so all the
    // tables must list the ten pairs in the same order.
    for (int i = 0; i < 10; ++i) {
        const std::string name = "primMetricSseBidirPair" +
                                 std::to_string(kPrimMetricModePairs[i][0]) + "_" +
                                 std::to_string(kPrimMetricModePairs[i][1]);
        // The slot is a temporary that is gone at the end of the statement, so the registration
        // has to be complete when its constructor returns.
        harness::Slot<PrimSseBidirPairKernelFn>(
            name, primMotionMetricExtrasModel.sseBidirPair[i],
            {{"sse2", Isa::Sse2, PRIM_LEVEL_SSE2, primMotionMetricSetSse2.extras->sseBidirPair[i]},
             {"sse3", Isa::Sse2, PRIM_LEVEL_SSE3, primMotionMetricSetSse3.extras->sseBidirPair[i]}},
            checkSseBidirPair);
    }
    return true;
}();

void checkVar16x16Kernel(harness::Check<PrimVarKernelFn>& c) {
    for (Pattern pattern : harness::kPatterns) {
        for (int round = 0; round < 4; ++round) {
            Blocks b = makeBlocks(c.rng(), pattern);
            int32_t want = kUnset, got = kUnset;
            // Measures the reference plane, not src, using the first 16 of its 17 rows and
            // columns. With the Min and Max patterns that block is flat.
            c.ref()(b.ref.origin(), b.ref.step(), &want);
            c.build()(b.ref.origin(), b.ref.step(), &got);
            c.expectEqual(harness::dims(kN, kN), want, got);
        }
    }
}
harness::Slot<PrimVarKernelFn> var16x16Slot("primMetricVar16x16",
                                            primMotionMetricExtrasModel.var16x16,
                                            setBuilds(&PrimMotionMetricExtras::var16x16),
                                            checkVar16x16Kernel);

// The caller's sum of a: the real one (with equal constant blocks it gives a zero offset),
// one off, and values far outside what 64 samples can sum to.
void checkMeanSad(harness::Check<PrimMeanSad8x8KernelFn>& c) {
    for (Pattern pattern : harness::kPatterns) {
        for (int round = 0; round < 4; ++round) {
            SamplePlane a(8, 8, randomStep(c.rng(), 8)), b(8, 8, randomStep(c.rng(), 8));
            fillPlane(c.rng(), a, pattern);
            fillPlane(c.rng(), b, pattern);
            // The true sum of a lies between 0 and 64 x 255 = 16320, which is also the range of
            // the random sum below.
            int32_t sum = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    sum += a.at(x, y);
            // A change of 8 spread over 64 samples is an eighth of a grey level. The two int32_t
            // limits require the build to treat extreme sums exactly as the model does.
            for (int32_t sumA :
                 {sum, sum + 8, sum - 8, int32_t(c.rng().range(0, 16320)), INT32_MIN, INT32_MAX}) {
                int32_t want[2] = {kUnset, kUnset}, got[2] = {kUnset, kUnset};
                c.ref()(a.origin(), a.step(), b.origin(), b.step(), &sumA, &want[0], &want[1]);
                c.build()(a.origin(), a.step(), b.origin(), b.step(), &sumA, &got[0], &got[1]);
                // The sum goes into the label, so a failure tells which of the six values caused
                // it.
                const std::string size = "8x8_sum" + std::to_string(sumA);
                c.expectEqual(size + "_sad", want[0], got[0]);
                c.expectEqual(size + "_offset", want[1], got[1]);
            }
        }
    }
}
harness::Slot<PrimMeanSad8x8KernelFn> meanSadSlot("primMetricMeanSad8x8",
                                                  primMotionMetricExtrasModel.meanSad8x8,
                                                  setBuilds(&PrimMotionMetricExtras::meanSad8x8),
                                                  checkMeanSad);

// The caller's four sums: the real ones of src, and perturbed ones.
void checkResidual(harness::Check<PrimResidualStatsKernelFn>& c) {
    for (Pattern pattern : harness::kPatterns) {
        for (int round = 0; round < 4; ++round) {
            Blocks b = makeBlocks(c.rng(), pattern);
            // One sum per 8 by 8 quadrant, indexed (y / 8) * 2 + x / 8. Sample (9, 3) belongs to
            // quadrant 1 at the top right, and sample (3, 9) to quadrant 2 at the bottom left.
            int32_t sums[4] = {};
            for (int y = 0; y < kN; ++y)
                for (int x = 0; x < kN; ++x)
                    sums[(y / 8) * 2 + x / 8] += b.src.at(x, y);
            // Odd rounds pass sums that do not belong to src. The shift of up to 20000 exceeds the
            // largest true sum, 64 x 255 = 16320, so negative sums occur as well.
            if (round % 2 == 1) {
                for (int32_t& v : sums)
                    v += int32_t(c.rng().range(-20000, 20000));
            }
            int32_t wantVar[4], wantMean[4], gotVar[4], gotMean[4];
            c.ref()(b.src.origin(), b.src.step(), b.ref.origin(), b.ref.step(), sums, wantVar,
                    wantMean);
            c.build()(b.src.origin(), b.src.step(), b.ref.origin(), b.ref.step(), sums, gotVar,
                      gotMean);
            // Each quadrant is reported separately, which shows whether a mismatch concerns one of
            // them or all four.
            for (int q = 0; q < 4; ++q) {
                const std::string size = harness::dims(kN, kN) + "_q" + std::to_string(q);
                c.expectEqual(size + "_variance", wantVar[q], gotVar[q]);
                c.expectEqual(size + "_mean", wantMean[q], gotMean[q]);
            }
        }
    }
}
const bool residualSlots = [] {
    for (int32_t mode : {0, 4, 8, 12}) {
        // Modes 0, 4, 8 and 12 become the indices 0 to 3, the order of the residual arrays in the
        // model and in both sets.
        const int i = mode >> 2;
        harness::Slot<PrimResidualStatsKernelFn>(
            "primMetricResidual" + std::to_string(mode), primMotionMetricExtrasModel.residual[i],
            {{"sse2", Isa::Sse2, PRIM_LEVEL_SSE2, primMotionMetricSetSse2.extras->residual[i]},
             {"sse3", Isa::Sse2, PRIM_LEVEL_SSE3, primMotionMetricSetSse3.extras->residual[i]}},
            checkResidual);
    }
    return true;
}();

void checkVar8x8(harness::Check<PrimVar8x8KernelFn>& c) {
    for (Pattern pattern : harness::kPatterns) {
        for (int round = 0; round < 4; ++round) {
            // The plane has no margin: 8 by 8 samples are all that this kernel may read.
            SamplePlane p(8, 8, randomStep(c.rng(), 8));
            fillPlane(c.rng(), p, pattern);
            int32_t want[2] = {kUnset, kUnset}, got[2] = {kUnset, kUnset};
            // The variance is written first and the sum second, the order the two labels below
            // depend on.
            c.ref()(p.origin(), p.step(), &want[0], &want[1]);
            c.build()(p.origin(), p.step(), &got[0], &got[1]);
            c.expectEqual("8x8_variance", want[0], got[0]);
            c.expectEqual("8x8_sum", want[1], got[1]);
        }
    }
}
harness::Slot<PrimVar8x8KernelFn> var8x8Slot("primMetricVar8x8", primMotionMetricExtrasModel.var8x8,
                                             setBuilds(&PrimMotionMetricExtras::var8x8),
                                             checkVar8x8);

// Values small enough that nothing saturates, and the whole range, where the column sums and
// the tree saturate and the squares wrap.
void checkVar8x8s16(harness::Check<PrimVar8x8s16KernelFn>& c) {
    // With -255 to 255 the total of 64 values is at most 16320 in size. With -4096 a column of
    // eight rows gives exactly -32768, which still fits 16 bits, but adding columns together does
    // not. With the full range the columns overflow too.
    const std::pair<int16_t, int16_t> ranges[] = {
        {-255, 255}, {-4096, 4095}, {INT16_MIN, INT16_MAX}};
    for (const auto& [lo, hi] : ranges) {
        for (Pattern pattern : harness::kPatterns) {
            // Counted in int16_t values here; the kernel takes its step in bytes, so it is
            // converted below.
            const int32_t stepValues = int32_t(c.rng().range(8, 24));
            // Seven full steps plus the eight values of the last row: 64 values for a step of 8.
            // The last value the kernel reads is thus the last one in the allocation.
            harness::Guarded<int16_t> block(std::size_t(7 * stepValues + 8));
            // The whole allocation is filled, including the gaps between rows. A kernel that
            // summed values from a gap would therefore usually differ from the model.
            harness::fill(c.rng(), block.data(), block.size(), lo, hi, pattern);
            int32_t want[2] = {kUnset, kUnset}, got[2] = {kUnset, kUnset};
            const int32_t step = stepValues * int32_t(sizeof(int16_t));
            c.ref()(block.data(), step, &want[0], &want[1]);
            c.build()(block.data(), step, &got[0], &got[1]);
            const std::string size =
                "8x8_" + std::to_string(lo) + "_" + harness::patternName(pattern);
            c.expectEqual(size + "_variance", want[0], got[0]);
            c.expectEqual(size + "_sum", want[1], got[1]);
        }
    }
}
harness::Slot<PrimVar8x8s16KernelFn> var8x8s16Slot("primMetricVar8x8s16",
                                                   primMotionMetricExtrasModel.var8x8s16,
                                                   setBuilds(&PrimMotionMetricExtras::var8x8s16),
                                                   checkVar8x8s16);

// Values worked out by hand, so the models are held to the arithmetic as stated, not only the
// builds to the models.
TEST(MotionMetric, FurtherKernelsGiveTheirKnownValues) {
    // The SSE3 set is left out, since it shares its code with the SSE2 set. The model goes through
    // the same expectations as the build, so an error common to both would show.
    const PrimMotionMetricExtras* sets[] = {&primMotionMetricExtrasModel,
                                            primMotionMetricSetSse2.extras};
    auto flat = [](int rows, int cols, int32_t step, int value) {
        SamplePlane p(rows, cols, step);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                p.at(x, y) = uint8_t(value);
        return p;
    };
    // Planes used as half-pel references have 17 rows and columns, the others have just the size
    // of the block.
    const SamplePlane tens = flat(17, 17, 17, 10), elevens = flat(17, 17, 17, 11);
    const SamplePlane zero = flat(16, 16, 16, 0), odd = oddOnes();
    const SamplePlane white = flat(16, 16, 16, 255);
    SamplePlane halves(16, 16, 16), stripes(8, 8, 8);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            halves.at(x, y) = x < 8 ? 0 : 255;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            stripes.at(x, y) = (y & 1) ? 255 : 0;
    const SamplePlane blackA = flat(8, 8, 8, 0), greyB = flat(8, 8, 8, 128),
                      same = flat(8, 8, 8, 77);
    const SamplePlane ref100 = flat(17, 17, 17, 100), src103 = flat(16, 16, 16, 103);

    for (const PrimMotionMetricExtras* set : sets) {
        SCOPED_TRACE(set == &primMotionMetricExtrasModel ? "model" : "sse2");
        int32_t r = kUnset, r2 = kUnset;
        // Pair (0, 0): 10 and 11 average up to 11.
        set->sseBidirPair[0](elevens.origin(), 17, tens.origin(), elevens.origin(), 17, &r);
        EXPECT_EQ(r, 0);
        // Pair (12, 12) of the odd-ones reference: every byte-average diagonal is 1.
        set->sseBidirPair[9](zero.origin(), 16, odd.origin(), odd.origin(), odd.step(), &r);
        // 256 samples with a squared difference of 1. These kernels nest byte averages, in
        // contrast to primSseBidir16x16, whose exact diagonal predicts 0 for this reference.
        EXPECT_EQ(r, 256);
        set->var16x16(white.origin(), 16, &r);
        EXPECT_EQ(r, 0);
        set->var16x16(halves.origin(), 16, &r);
        // Half of the samples are 255, as in the striped block of the variance test, and the
        // result is the same; the arrangement does not matter.
        EXPECT_EQ(r, 4161600);
        // 0 against 128 with the true sum 0: D = 8 x 1024, m = 128, so avg(0, 0) against
        // avg(128, 128), doubled; the other way round the offset goes to a.
        int32_t sum = 0;
        set->meanSad8x8(blackA.origin(), 8, greyB.origin(), 8, &sum, &r, &r2);
        // 64 samples x 128 = 8192, doubled.
        EXPECT_EQ(r, 16384);
        EXPECT_EQ(r2, 8192);
        sum = 64 * 128;
        set->meanSad8x8(greyB.origin(), 8, blackA.origin(), 8, &sum, &r, &r2);
        EXPECT_EQ(r, 16384);
        // The offset is signed: positive when b is the brighter block, negative when a is. The
        // error itself stays the same.
        EXPECT_EQ(r2, -8192);
        sum = 64 * 77;
        set->meanSad8x8(same.origin(), 8, same.origin(), 8, &sum, &r, &r2);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(r2, 0);
        // A residual of 3 everywhere: mean term 24 = 8 x 3, no spread; with sums of 0 the
        // spread is negative and the variance 0.
        for (int32_t mode : {0, 4, 8, 12}) {
            const int32_t trueSums[4] = {64 * 103, 64 * 103, 64 * 103, 64 * 103};
            const int32_t noSums[4] = {0, 0, 0, 0};
            int32_t var[4], mean[4];
            set->residual[mode >> 2](src103.origin(), 16, ref100.origin(), 17, trueSums, var, mean);
            for (int q = 0; q < 4; ++q) {
                // Per quadrant the squares add up to 64 x 9 = 576, and the mean term squared is 24
                // x 24 = 576, so nothing is left.
                EXPECT_EQ(var[q], 0) << mode;
                EXPECT_EQ(mean[q], 24) << mode;
            }
            set->residual[mode >> 2](src103.origin(), 16, ref100.origin(), 17, noSums, var, mean);
            EXPECT_EQ(var[0], 0) << mode;
            // The sum 0 less the prediction's 64 x 100 = 6400, over 8, is -800. Its square,
            // 640000, far exceeds the 576 of the squared residuals, hence the negative spread.
            EXPECT_EQ(mean[0], -800) << mode;
        }
        // Rows of 0 and 255: sum 8160, (2080800 - 1020^2) >> 6.
        set->var8x8(stripes.origin(), 8, &r, &r2);
        // (2080800 - 1040400) / 64 is 16256.25, and the shift drops the fraction. Unlike the 16 by
        // 16 kernel, this one does divide by the sample count.
        EXPECT_EQ(r, 16256);
        EXPECT_EQ(r2, 8160);
        // Eight rows of 8192 saturate every column sum, and the tree stays at 32767.
        int16_t big[64];
        std::fill(std::begin(big), std::end(big), int16_t(8192));
        // The step is 16 bytes, that is eight int16_t values, so the rows lie without gaps. The
        // variance is not compared here, just the saturated sum.
        set->var8x8s16(big, 16, &r, &r2);
        EXPECT_EQ(r2, 32767);
        int16_t minusOne[64];
        std::fill(std::begin(minusOne), std::end(minusOne), int16_t(-1));
        set->var8x8s16(minusOne, 16, &r, &r2);
        // The sum keeps its sign: 64 values of -1. The squares add up to 64 and the mean term is
        // 64 x 64 / 64 = 64, so the variance below is 0.
        EXPECT_EQ(r2, -64);
        EXPECT_EQ(r, 0);
    }
}

} // namespace
