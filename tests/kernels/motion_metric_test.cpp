// Motion metrics: every level against a brute-force model of its own
// arithmetic, the rounding the levels differ in, pointer checks, the variance,
// and harness registration of the builds.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernels/families/motion_metric.h"
#include "kernels/prim_cpu.h"
#include "tests/kernels/harness.h"
#include "tests/support/sample_plane.h"

namespace {

using testsupport::SamplePlane;

constexpr int kN = 16;
constexpr PrimCpuLevel kLevels[] = {PRIM_LEVEL_GENERIC, PRIM_LEVEL_SSE, PRIM_LEVEL_SSE2,
                                    PRIM_LEVEL_SSE3};
// Mode values: the four modes and some that only their bits 2 and 3 decide.
constexpr int32_t kModes[] = {0, 4, 8, 12, 1, 2, 3, 5, 13};
constexpr int32_t kUnset = -1;

// How a level forms the diagonal prediction.
enum class Diagonal { Exact, HorizontalFirst };

Diagonal sadDiagonalAt(int level) {
    return level >= PRIM_LEVEL_SSE2 ? Diagonal::HorizontalFirst : Diagonal::Exact;
}

int avg(int u, int w) {
    return (u + w + 1) >> 1;
}

// The prediction of sample (x, y) of r with the bits 2 and 3 of mode.
int predict(const SamplePlane& r, int x, int y, int32_t mode, Diagonal diagonal) {
    const int a = r.at(x, y);
    switch (mode & 12) {
    case 0:
        return a;
    case 4:
        return avg(a, r.at(x, y + 1));
    case 8:
        return avg(a, r.at(x + 1, y));
    default: {
        const int b = r.at(x + 1, y), c = r.at(x, y + 1), d = r.at(x + 1, y + 1);
        return diagonal == Diagonal::Exact ? (a + b + c + d + 2) >> 2 : avg(avg(a, b), avg(c, d));
    }
    }
}

int64_t modelSad(const SamplePlane& src, const SamplePlane& ref, int32_t mode, Diagonal diagonal) {
    int64_t sum = 0;
    for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x)
            sum += std::abs(predict(ref, x, y, mode, diagonal) - src.at(x, y));
    return sum;
}

int64_t modelSse(const SamplePlane& src, const SamplePlane& ref, int32_t mode) {
    int64_t sum = 0;
    for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x) {
            const int64_t d = predict(ref, x, y, mode, Diagonal::Exact) - src.at(x, y);
            sum += d * d;
        }
    return sum;
}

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
    SamplePlane src, ref, ref2;
};

int32_t randomStep(harness::Rng& rng, int cols) {
    const int32_t step = int32_t(rng.range(cols, cols + 24));
    return rng.range(0, 3) == 0 ? -step : step;
}

Blocks makeBlocks(harness::Rng& rng, harness::Pattern pattern) {
    Blocks b{SamplePlane(kN, kN, randomStep(rng, kN)),
             SamplePlane(kN + 1, kN + 1, randomStep(rng, kN + 1)),
             SamplePlane(kN + 1, kN + 1, randomStep(rng, kN + 1))};
    for (SamplePlane* p : {&b.src, &b.ref, &b.ref2}) {
        for (int y = 0; y < p->rows(); ++y)
            harness::fill(rng, &p->at(0, y), std::size_t(p->cols()), uint8_t(0), uint8_t(255),
                          pattern);
    }
    // The extreme patterns compare a block of one extreme with the other.
    if (pattern == harness::Pattern::Min || pattern == harness::Pattern::Max) {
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
    SamplePlane r(kN + 1, kN + 1, 40);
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
    harness::Rng rng(harness::slotSeed(harness::runSeed(), "MotionMetric.levels"));
    for (int level : kLevels) {
        PrimLevelGuard guard(level);
        for (int round = 0; round < 10; ++round) {
            const harness::Pattern pattern = harness::kPatterns[round % 5];
            Blocks b = makeBlocks(rng, pattern);
            for (int32_t mode : kModes) {
                SCOPED_TRACE(traceOf(level, mode, round));
                int32_t sad = kUnset, sse = kUnset, bidir = kUnset;
                const int32_t mode2 = kModes[rng.range(0, 8)];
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
                EXPECT_EQ(sad, modelSad(b.src, b.ref, mode, sadDiagonalAt(level)));
                EXPECT_EQ(sse, modelSse(b.src, b.ref, mode));
                EXPECT_EQ(bidir, modelSseBidir(b.src, b.ref, mode, b.ref2, mode2));
            }
        }
    }
}

TEST(MotionMetric, ExtremeBlocksReachTheLargestSums) {
    SamplePlane white(kN + 1, kN + 1, 17), black(kN, kN, 16);
    for (int y = 0; y <= kN; ++y)
        for (int x = 0; x <= kN; ++x)
            white.at(x, y) = 255;
    for (int level : kLevels) {
        PrimLevelGuard guard(level);
        for (int32_t mode : {0, 4, 8, 12}) {
            SCOPED_TRACE(traceOf(level, mode, 0));
            int32_t sad = kUnset, sse = kUnset, bidir = kUnset;
            primSadHalfPel16x16(black.origin(), 16, white.origin(), 17, &sad, mode);
            primSse16x16(black.origin(), 16, white.origin(), 17, mode, &sse);
            primSseBidir16x16(black.origin(), 16, white.origin(), 17, mode, white.origin(), 17, 0,
                              &bidir);
            EXPECT_EQ(sad, 65280);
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
    const Row rows[] = {{PRIM_CPU_UNKNOWN, PRIM_LEVEL_GENERIC, 0},
                        {PRIM_CPU_F6_SSE, PRIM_LEVEL_SSE, 0},
                        {PRIM_CPU_F15_SSE2, PRIM_LEVEL_SSE2, 256},
                        {PRIM_CPU_F15_SSE3, PRIM_LEVEL_SSE3, 256}};
    PrimLevelGuard restore(PRIM_LEVEL_GENERIC);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.level);
        ASSERT_EQ(primSetCpu(r.type), PRIM_STS_OK);
        ASSERT_EQ(primCpuLevel.load(), r.level);
        int32_t sad = kUnset, sse = kUnset, bidir = kUnset;
        primSadHalfPel16x16(zero.origin(), 16, ref.origin(), ref.step(), &sad, 12);
        primSse16x16(zero.origin(), 16, ref.origin(), ref.step(), 12, &sse);
        primSseBidir16x16(zero.origin(), 16, ref.origin(), ref.step(), 12, zero.origin(), 16, 0,
                          &bidir);
        EXPECT_EQ(sad, r.sad);
        EXPECT_EQ(sse, 0);
        EXPECT_EQ(bidir, 0); // the exact prediction 0 averaged with 0
    }
}

TEST(MotionMetric, NullPointersFailBeforeTheModeIsLookedAt) {
    const SamplePlane p(kN + 1, kN + 1, 17);
    const uint8_t* s = p.origin();
    for (int level : kLevels) {
        PrimLevelGuard guard(level);
        for (int32_t mode : {0, 12, 99, -1}) {
            SCOPED_TRACE(traceOf(level, mode, 0));
            int32_t out = 7;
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
    SamplePlane b(kN, kN, -20);
    auto variance = [&] {
        int32_t v = kUnset;
        EXPECT_EQ(primVar16x16(b.origin(), b.step(), &v), PRIM_STS_OK);
        return v;
    };
    for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x)
            b.at(x, y) = 255;
    EXPECT_EQ(variance(), 0);
    for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x)
            b.at(x, y) = (y & 1) ? 255 : 0;
    EXPECT_EQ(variance(), 4161600);

    harness::Rng rng(harness::slotSeed(harness::runSeed(), "MotionMetric.variance"));
    for (int round = 0; round < 20; ++round) {
        int64_t sum = 0, squares = 0;
        for (int y = 0; y < kN; ++y)
            for (int x = 0; x < kN; ++x) {
                const int v = int(rng.range(0, 255));
                b.at(x, y) = uint8_t(v);
                sum += v;
                squares += v * v;
            }
        EXPECT_EQ(variance(), squares - sum * sum / 256);
    }
}

// ---- Harness registration ----

void checkSad(harness::Check<PrimSadHalfPel16x16Fn>& c) {
    for (harness::Pattern pattern : harness::kPatterns) {
        for (int round = 0; round < 4; ++round) {
            Blocks b = makeBlocks(c.rng(), pattern);
            for (int32_t mode : kModes) {
                int32_t want = kUnset, got = kUnset;
                const std::string size = harness::dims(kN, kN) + "_mode" + std::to_string(mode);
                c.ref()(b.src.origin(), b.src.step(), b.ref.origin(), b.ref.step(), &want, mode);
                c.expectEqual(size, PRIM_STS_OK,
                              c.build()(b.src.origin(), b.src.step(), b.ref.origin(), b.ref.step(),
                                        &got, mode));
                // The diagonal byte averages of the SSE2 and SSE3 builds are
                // checked against their own model.
                if ((mode & 12) == 12 && c.level() >= PRIM_LEVEL_SSE2) {
                    want = int32_t(modelSad(b.src, b.ref, mode, Diagonal::HorizontalFirst));
                }
                c.expectEqual(size, want, got);
            }
        }
    }
}
harness::PrimSlot<PrimSadHalfPel16x16Fn> sadSlot("primSadHalfPel16x16", primSadHalfPel16x16Table,
                                                 checkSad);

void checkSseBidir(harness::Check<PrimSseBidir16x16Fn>& c) {
    for (harness::Pattern pattern : harness::kPatterns) {
        for (int round = 0; round < 4; ++round) {
            Blocks b = makeBlocks(c.rng(), pattern);
            for (int32_t mode1 : kModes) {
                // Both full-pel half the time: the path of the level's kernel.
                const int32_t mode2 = c.rng().coin() ? 0 : kModes[c.rng().range(0, 8)];
                const int32_t m1 = c.rng().coin() ? 0 : mode1;
                int32_t want = kUnset, got = kUnset;
                const std::string size = harness::dims(kN, kN) + "_modes" + std::to_string(m1) +
                                         "_" + std::to_string(mode2);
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
    const std::ptrdiff_t h = (mode & 8) ? 1 : 0, v = (mode & 4) ? refStep : 0;
    const int round = (mode & 12) ? 2 : 0;
    int32_t sum = 0;
    for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x) {
            const uint8_t* r = ref + std::ptrdiff_t(y) * refStep + x;
            const int d = ((r[0] + r[h] + r[v] + r[v + h] + round) >> 2) -
                          src[std::ptrdiff_t(y) * srcStep + x];
            sum += d * d;
        }
    *result = sum;
    return PRIM_STS_OK;
}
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
harness::Slot<PrimSse16x16Fn> sseSlot("primSse16x16", sseModel,
                                      {{"sse3", harness::Isa::Sse2, -1, primSse16x16}}, checkSse);

} // namespace
