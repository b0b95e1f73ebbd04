// The generic, SSE3 and SSE resize builds: fixtures pinning each of their differences from the
// SSE2 build, shared argument errors, and harness entries running them against the SSE2 build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "downscale/super.h"
#include "kernels/prim_heap.h"
#include "picture/resize.h"
#include "tests/kernels/harness.h"
#include "tests/picture/resize_picture.h"

namespace {

constexpr uint8_t kSentinel = 0xA5;

struct Build {
    const char* name;
    PrimResizeImageFn* main;
    PrimResize8uC3Fn* entry;
};
// The position of sse2 at index 2 matters: ArgumentErrorsAreTheSameInEveryBuild takes mains[2] and
// entries[2] as the reference.
const Build kBuilds[] = {{"generic", primResizeImage_Generic, primResize8uC3_Generic},
                         {"sse", primResizeImage_Sse, primResize8uC3_Sse},
                         {"sse2", primResizeImage_Sse2, primResize8uC3_Sse2},
                         {"sse3", primResizeImage_Sse3, primResize8uC3_Sse3}};

// ---- Generic linear: rounding where the reference truncates ----

TEST(ResizeBuilds, GenericLinear8uRounds) {
    struct Case {
        uint8_t p0, p1;
        uint16_t w0, w1;
        int16_t row;    // generic row value
        int16_t refRow; // SSE2 row value
        uint8_t sample; // generic sample at row weight 0
    };
    // Weights add up to 16384 and a row value is the sample times 64. For 10 and 11 at equal
    // weights, (10 + 11) x 8192 / 256 = 672 = 10.5 x 64, which the generic store rounds to 11. For
    // 0 and 1, 8100 / 256 = 31.64 becomes 32 when rounded and 31 when truncated.
    const Case cases[] = {{10, 11, 8192, 8192, 672, 672, 11},
                          {0, 1, 8284, 8100, 32, 31, 1},
                          {0, 255, 8192, 8192, 8160, 8160, 128},
                          {255, 255, 3, 16381, 16320, 16320, 255}};
    for (const Case& c : cases) {
        const uint8_t src[2] = {c.p0, c.p1};
        const int32_t offset = 0;
        const uint16_t w[2] = {c.w0, c.w1};
        alignas(16) int16_t row[8] = {}, ref[8] = {};
        primResizeLinearRowH8u_Generic(src, 1, &offset, w, row);
        primResizeLinearRowH8u_Sse2(src, 1, &offset, w, ref);
        EXPECT_EQ(row[0], c.row) << int(c.p0) << "/" << int(c.p1);
        EXPECT_EQ(ref[0], c.refRow) << int(c.p0) << "/" << int(c.p1);
        uint8_t out = 0;
        primResizeLinearRowV8u_Generic(&out, 1, 0, row, row);
        EXPECT_EQ(out, c.sample) << int(c.p0) << "/" << int(c.p1);
    }
    // The reference's sample for 10/11 and for 0/255.
    alignas(16) int16_t r672[8] = {672}, r8160[8] = {8160};
    alignas(16) uint8_t out[8] = {};
    primResizeLinearRowV8u_Sse2(out, 1, 0, r672, r672);
    EXPECT_EQ(out[0], 10);
    primResizeLinearRowV8u_Sse2(out, 1, 0, r8160, r8160);
    EXPECT_EQ(out[0], 127);
}

TEST(ResizeBuilds, GenericThreeChannelPixelThroughTheDispatchedEntry) {
    // Two identical rows of (10, 0, 200) (11, 255, 201); column 1 of three lies halfway.
    const uint8_t src[12] = {10, 0, 200, 11, 255, 201, 10, 0, 200, 11, 255, 201};
    const std::pair<PrimCpuLevel, std::vector<uint8_t>> cases[] = {
        {PRIM_LEVEL_GENERIC, {11, 128, 201}}, {PRIM_LEVEL_SSE2, {10, 127, 200}}};
    // The middle column has weights of one half: 10.5, 127.5 and 200.5 go up in the generic build
    // and down in the SSE2 one. The dispatched function is called under each level, which also
    // shows that the level selects the build.
    for (const auto& [level, pixel] : cases) {
        PrimLevelGuard guard(level);
        std::vector<uint8_t> dst(18, kSentinel);
        ASSERT_EQ(primResize8uC3(src, 2, 2, 6, 0, 0, 2, 2, dst.data(), 9, 3, 2, 1.5, 1.0,
                                 PRIM_INTER_LINEAR),
                  PRIM_STS_OK);
        EXPECT_EQ(std::vector<uint8_t>(dst.begin() + 3, dst.begin() + 6), pixel) << level;
    }
}

TEST(ResizeBuilds, GenericLinear16uRoundsOnceAndKeepsTheTop) {
    const uint16_t halfway[2] = {1000, 1001}, top[2] = {65535, 65535};
    const int32_t offset = 0;
    const uint16_t w[2] = {8192, 8192};
    uint16_t out = 0, ref = 0;
    primResizeLinearRowH16u_Generic(halfway, 1, &offset, w, &out);
    primResizeLinearRowH16u_Sse2(halfway, 1, &offset, w, &ref);
    EXPECT_EQ(out, 1001);
    EXPECT_EQ(ref, 1000);
    // Both weight ends and values between are tried at the largest sample. 65535 x 16384 plus a
    // rounding half of 8192 still fits in 32 bits and shifts back to 65535, so neither wrap-around
    // nor a lost step is acceptable.
    for (uint16_t weight : {uint16_t(0), uint16_t(1), uint16_t(8192), uint16_t(16384)}) {
        primResizeLinearRowH16u_Generic(top, 1, &offset, w, &out);
        EXPECT_EQ(out, 65535);
        primResizeLinearRowV16u_Generic(&out, 1, weight, top, top + 1);
        EXPECT_EQ(out, 65535) << weight;
    }
}

// ---- Generic cubic: one-at-a-time form, truncation, nothing added ----

TEST(ResizeBuilds, GenericCubicVerticalStoresTruncate) {
    struct Case {
        float value;
        int expect8, expect16;
    };
    // The fraction is dropped and the result limited to the type: 300.2 is 255 in 8 bits but 300
    // in 16, and -0.7 becomes 0 rather than -1 or a wrapped value.
    const Case cases[] = {
        {99.6f, 99, 99}, {-0.7f, 0, 0}, {300.2f, 255, 300}, {70000.4f, 255, 65535}};
    for (const Case& c : cases) {
        // Four equal rows at t = 0: the value is p1 itself.
        std::vector<float> r(8, c.value);
        uint8_t d8[8];
        uint16_t d16[8];
        primResizeCubicRowV8u_Generic(d8, 8, 0.0f, r.data(), r.data(), r.data(), r.data());
        primResizeCubicRowV16u_Generic(d16, 8, 0.0f, r.data(), r.data(), r.data(), r.data());
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(d8[i], c.expect8) << c.value << " at " << i;
            EXPECT_EQ(d16[i], c.expect16) << c.value << " at " << i;
        }
    }
    // Float rows of 2.5 stay 2.5; the reference's four-at-a-time part adds 1e-5.
    std::vector<float> r(4, 2.5f), out(4), ref(4);
    // With four equal rows the difference terms of the cubic are 0, so any fraction gives the row
    // value itself, and the small constant in the reference is all that can differ.
    primResizeCubicRowV32f_Generic(out.data(), 4, 0.37f, r.data(), r.data(), r.data(), r.data());
    primResizeCubicRowV32f_Sse2(ref.data(), 4, 0.37f, r.data(), r.data(), r.data(), r.data());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i], 2.5f);
        EXPECT_EQ(ref[i], 2.5f + 1e-5f);
    }
}

TEST(ResizeBuilds, CubicAtFractionZeroGivesTheIndexTap) {
    // Four-element pixels, 8 of them, t = 0: every build gives p1 exactly, quad part or not.
    std::vector<uint8_t> src(4 * 12);
    for (std::size_t i = 0; i < src.size(); ++i) {
        src[i] = uint8_t(37 * i + 11);
    }
    std::vector<int32_t> offsets(8);
    for (int j = 0; j < 8; ++j) {
        // The tap for pixel j is pixel j + 1. That leaves one pixel before the first tap and, with
        // 12 pixels in the source, three after the last one at 8, enough for a four-tap kernel
        // that reads from offset - 4 to offset + 8.
        offsets[j] = 4 * (j + 1);
    }
    const std::vector<float> zero(8, 0.0f);
    for (PrimResizeCubicRowH8uFn* fn :
         {primResizeCubicRowH8uC4_Generic, primResizeCubicRowH8uC4_Sse,
          primResizeCubicRowH8uC4_Sse3, primResizeCubicRowH8uC4Quad_Sse,
          primResizeCubicRowH8uC4Quad_Sse3}) {
        std::vector<float> out(32, -1.0f);
        fn(src.data(), 8, offsets.data(), zero.data(), out.data());
        for (int v = 0; v < 32; ++v) {
            EXPECT_EQ(out[v], float(src[offsets[v / 4] + v % 4])) << v;
        }
    }
}

// ---- SSE3 ----

TEST(ResizeBuilds, Sse3DividesButKeepsTheTapsAndWeightsOfWidthFourAtOnePointFive) {
    const PrimRect region{0, 0, 4, 4};
    // 4 samples enlarged to 6 give a step of 3 / 5. Division yields 0.6, while 3 times the double
    // nearest 1 / 5 yields 0.6000000000000001; the rest of the test shows that this last-bit
    // difference does not reach the tables.
    const auto g3 = primResizeGeometry(primResizeVariant_Sse3, 4, 4, region, 100, 100, 1.5, 1.5,
                                       0.0, 0.0, PRIM_INTER_LINEAR, PRIM_MAP_SCALE);
    const auto g2 = primResizeGeometry(primResizeVariant_Sse2, 4, 4, region, 100, 100, 1.5, 1.5,
                                       0.0, 0.0, PRIM_INTER_LINEAR, PRIM_MAP_SCALE);
    EXPECT_EQ(g3.x.step, 0.6);
    EXPECT_EQ(g2.x.step, 0.6000000000000001);
    // Positions are 0, 0.6, 1.2, 1.8, 2.4 and 3. The last is held at tap 2 with its full weight on
    // the second sample, so that tap + 1 stays inside the four samples.
    const int32_t taps[6] = {0, 0, 1, 1, 2, 2};
    // The second weight is the fraction times 16384 with its own fraction dropped, and the first
    // is what remains of 16384: 0.6 gives 9830 and 6554.
    const uint16_t weights[6][2] = {{16384, 0},    {6554, 9830}, {13108, 3276},
                                    {3277, 13107}, {9831, 6553}, {0, 16384}};
    for (const PrimResizeVariant* v : {&primResizeVariant_Sse3, &primResizeVariant_Sse2}) {
        const auto g = v == &primResizeVariant_Sse3 ? g3 : g2;
        ASSERT_EQ(g.x.size, 6);
        PrimResizeTables t;
        ASSERT_EQ(primResizeBuildTables(*v, g, 4, 4, region, 4, 1, 1, PRIM_DATA_8U, 0, &t),
                  PRIM_STS_OK);
        const auto* cw = static_cast<const uint16_t*>(t.colWeights);
        for (int j = 0; j < 6; ++j) {
            EXPECT_EQ(t.colOffsets[j], taps[j]) << j;
            EXPECT_EQ(cw[2 * j], weights[j][0]) << j;
            EXPECT_EQ(cw[2 * j + 1], weights[j][1]) << j;
        }
        // The checks above are EXPECT, so the tables are released after a mismatch as well.
        primResizeFreeTables(&t);
    }
}

// The one-at-a-time cubic with the SSE3 build's divisions, in single precision.
float divisionForm(float p0, float p1, float p2, float p3, float t) {
    // Newton's forward-difference form of the cubic through four samples at -1, 0, 1 and 2: t = 0
    // gives p0 + d1 = p1, and t = 1 gives p2. The caller compares for exact equality, so the
    // grouping of operations here must not be rearranged, even where algebra allows it.
    const float a = 1.0f + t;
    const float b = (a * t) / 2.0f;
    const float c = ((t - 1.0f) * b) / 3.0f;
    const float d1 = p1 - p0, d2 = (p2 - p1) - d1, d3 = ((p1 - 2.0f * p2) + p3) - d2;
    return ((p0 + c * d3) + b * d2) + a * d1;
}

// H C4 on 7 pixels: 0-3 from the quad body, 4-6 from the build's remainder; on 3 pixels no quad.
TEST(ResizeBuilds, FourChannelCubicSplitsIntoQuadAndRemainder) {
    harness::Rng rng(42);
    std::vector<uint8_t> src(4 * 16);
    harness::fill(rng, src.data(), src.size(), uint8_t(0), uint8_t(255));
    std::vector<int32_t> offsets(7);
    std::vector<float> fractions(7);
    for (int j = 0; j < 7; ++j) {
        // The taps are pixels 1, 2, 4, 5, 7, 8 and 10, unevenly spaced so that a kernel stepping
        // by a constant would not match. The highest pixel read is 10 + 2 = 12 of 0 to 15.
        offsets[j] = 4 * (1 + j + j / 2);
        fractions[j] = float(rng.unit() * 3.0 - 1.0);
    }
    struct Row {
        const char* name;
        PrimResizeCubicRowH8uFn* kernel;
        PrimResizeCubicRowH8uFn* quad;
        bool divides;
    };
    const Row rows[] = {
        {"sse3", primResizeCubicRowH8uC4_Sse3, primResizeCubicRowH8uC4Quad_Sse3, true},
        {"sse", primResizeCubicRowH8uC4_Sse, primResizeCubicRowH8uC4Quad_Sse, false}};
    for (const Row& r : rows) {
        for (int32_t width : {7, 3}) {
            harness::Guarded<float> out(4 * width), quad(16), ref(4 * width);
            r.kernel(src.data(), width, offsets.data(), fractions.data(), out.data());
            primResizeCubicRowH8uC4_Sse2(src.data(), width, offsets.data(), fractions.data(),
                                         ref.data());
            const int32_t n = width & ~3;
            if (n >= 4) {
                r.quad(src.data(), n, offsets.data(), fractions.data(), quad.data());
                EXPECT_TRUE(quad.guardsIntact()) << r.name;
            }
            for (int32_t v = 0; v < 4 * width; ++v) {
                const uint8_t* p = src.data() + offsets[v / 4] + v % 4;
                // Each output pixel has four values, so with width 7 values 0 to 15 are expected
                // from the quad kernel and 16 to 27 from the remainder: the division form for
                // sse3, the SSE2 kernel's own values for sse. With width 3 the quad part is empty
                // and the remainder form applies from value 0.
                const float want = v < 4 * n ? quad[v]
                                   : r.divides
                                       ? divisionForm(p[-4], p[0], p[4], p[8], fractions[v / 4])
                                       : ref[v];
                EXPECT_EQ(out[v], want) << r.name << " width " << width << " value " << v;
            }
            EXPECT_TRUE(out.guardsIntact()) << r.name;
        }
    }
}

TEST(ResizeBuilds, VerticalCubicOfNineSamples) {
    // 99.6 everywhere at t = 0: four at a time rounds (100), one at a time truncates (99).
    const std::vector<float> r(9, 99.6f);
    uint8_t sse3[9], generic[9];
    primResizeCubicRowV8u_Sse3(sse3, 9, 0.0f, r.data(), r.data(), r.data(), r.data());
    primResizeCubicRowV8u_Generic(generic, 9, 0.0f, r.data(), r.data(), r.data(), r.data());
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(sse3[i], i < 8 ? 100 : 99) << i;
        EXPECT_EQ(generic[i], 99) << i;
    }
}

// ---- SSE ----

TEST(ResizeBuilds, SseLinearVerticalOfFullRowsIsAllWhite) {
    // 7 values: a group of four, one of two and a last one; rows at 255 x 64.
    const std::vector<int16_t> rows(3 * 7, 16320);
    // Weights that do not split 16320 evenly are the hard ones: at 8191 the two products are
    // 8159.004 and 8160.996, and truncating both gives 16319, just below 255 x 64. The sample must
    // still be 255.
    for (uint16_t w :
         {uint16_t(0), uint16_t(1), uint16_t(8191), uint16_t(16383), uint16_t(16384)}) {
        std::vector<uint8_t> flat(7, 0), ac4(28, 7);
        primResizeLinearRowV8u_Sse(flat.data(), 7, w, rows.data(), rows.data());
        primResizeLinearRowV8uAC4_Sse(ac4.data(), 7, w, rows.data(), rows.data());
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(flat[i], 255) << w << " at " << i;
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(ac4[4 * i + c], c < 3 ? 255 : 7) << w << " at " << i;
            }
        }
    }
}

TEST(ResizeBuilds, AreaAverageNaNFactorAndRouting) {
    const int w = 8, h = 6, step = 3 * w;
    std::vector<uint8_t> src(std::size_t(step) * h);
    for (std::size_t i = 0; i < src.size(); ++i) {
        src[i] = uint8_t(i * 13);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        PrimResize8uC3Fn* entry;
        PrimResizeSuperFn* super;
    };
    for (const Row& r : {Row{primResize8uC3_Sse, primResizeSuper_Sse},
                         Row{primResize8uC3_Generic, primResizeSuper_Generic},
                         Row{primResize8uC3_Sse3, primResizeSuper_Sse3}}) {
        std::vector<uint8_t> dst(std::size_t(step) * h, kSentinel);
        // NaN compares false with everything, so a plain test for factor <= 0 would let it
        // through; the status and the untouched destination show that it is refused.
        EXPECT_EQ(r.entry(src.data(), w, h, step, 0, 0, w, h, dst.data(), step, w, h, nan, 0.5,
                          PRIM_INTER_SUPER),
                  PRIM_STS_RESIZE_FACTOR);
        EXPECT_EQ(dst, std::vector<uint8_t>(dst.size(), kSentinel));
        std::vector<uint8_t> want(dst.size(), kSentinel);
        // The entry must hand area averaging to its own build's function: the direct call with the
        // same region and factors gives the expected status and bytes. Both buffers start from the
        // sentinel, so bytes that neither call writes compare equal too.
        const PrimStatus s = r.super(src.data(), w, h, step, {0, 0, w, h}, want.data(), step, w, h,
                                     0.5, 0.5, 3, 3, PRIM_DATA_8U, 0);
        EXPECT_EQ(r.entry(src.data(), w, h, step, 0, 0, w, h, dst.data(), step, w, h, 0.5, 0.5,
                          PRIM_INTER_SUPER),
                  s);
        EXPECT_EQ(dst, want);
    }
}

// ---- Shared checks ----

TEST(ResizeBuilds, ArgumentErrorsAreTheSameInEveryBuild) {
    uint8_t src[64] = {};
    struct Bad {
        const char* what;
        const void* src;
        int32_t srcWidth, srcStep;
        PrimRect region;
        double xFactor;
        int32_t interpolation, channels, stride, kind;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row breaks one argument of an otherwise valid 4 x 4 call. The "outside" region starts
    // at x = 4, one past the last column.
    const Bad bad[] = {
        {"null source", nullptr, 4, 12, {0, 0, 4, 4}, 1.0, PRIM_INTER_LINEAR, 3, 3, 0},
        {"width", src, 0, 12, {0, 0, 4, 4}, 1.0, PRIM_INTER_LINEAR, 3, 3, 0},
        {"step", src, 4, 0, {0, 0, 4, 4}, 1.0, PRIM_INTER_LINEAR, 3, 3, 0},
        {"region", src, 4, 12, {-1, 0, 4, 4}, 1.0, PRIM_INTER_LINEAR, 3, 3, 0},
        {"outside", src, 4, 12, {4, 0, 4, 4}, 1.0, PRIM_INTER_LINEAR, 3, 3, 0},
        {"factor", src, 4, 12, {0, 0, 4, 4}, 0.0, PRIM_INTER_LINEAR, 3, 3, 0},
        {"nan", src, 4, 12, {0, 0, 4, 4}, nan, PRIM_INTER_CUBIC, 3, 3, 0},
        {"interpolation", src, 4, 12, {0, 0, 4, 4}, 1.0, 3, 3, 3, 0},
        {"kind", src, 4, 12, {0, 0, 4, 4}, 1.0, PRIM_INTER_LINEAR, 3, 3, 3},
        {"layout", src, 4, 12, {0, 0, 4, 4}, 1.0, PRIM_INTER_LINEAR, 2, 3, 0},
    };
    for (const Bad& b : bad) {
        std::vector<PrimStatus> mains, entries;
        for (const Build& build : kBuilds) {
            std::vector<uint8_t> dst(64, kSentinel);
            mains.push_back(build.main(b.src, b.srcWidth, 4, b.srcStep, b.region, dst.data(), 12, 4,
                                       4, b.xFactor, 1.0, 0.0, 0.0, b.stride, b.channels, b.kind, 0,
                                       b.interpolation, PRIM_MAP_SCALE));
            EXPECT_EQ(dst, std::vector<uint8_t>(64, kSentinel)) << b.what << " " << build.name;
            // The three-channel entry has no parameters for layout or kind, so the rows that break
            // those are run through the main alone and leave entries empty.
            if (b.channels == 3 && b.stride == 3 && b.kind == 0) {
                entries.push_back(build.entry(static_cast<const uint8_t*>(b.src), b.srcWidth, 4,
                                              b.srcStep, b.region.x, b.region.y, b.region.width,
                                              b.region.height, dst.data(), 12, 4, 4, b.xFactor, 1.0,
                                              b.interpolation));
                EXPECT_EQ(dst, std::vector<uint8_t>(64, kSentinel)) << b.what << build.name;
            }
        }
        // Without this check, four builds that all accepted the arguments would count as agreeing.
        EXPECT_NE(mains[2], PRIM_STS_OK) << b.what;
        for (std::size_t i = 0; i < mains.size(); ++i) {
            EXPECT_EQ(mains[i], mains[2]) << b.what << " " << kBuilds[i].name;
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i], entries[2]) << b.what << " " << kBuilds[i].name;
        }
    }
}

TEST(ResizeBuilds, RefusedAllocationsFreeEverythingInEveryBuild) {
    std::vector<uint8_t> src(16 * 16 * 3, 9);
    for (const Build& build : kBuilds) {
        for (PrimInterpolation inter : {PRIM_INTER_NEAREST, PRIM_INTER_LINEAR, PRIM_INTER_CUBIC}) {
            auto run = [&](std::vector<uint8_t>& dst) {
                return build.main(src.data(), 16, 16, 48, {0, 0, 16, 16}, dst.data(), 60, 20, 20,
                                  1.25, 1.25, 0.0, 0.0, 3, 3, PRIM_DATA_8U, 0, inter,
                                  PRIM_MAP_SCALE);
            };
            // A first run with nothing refused counts the allocations; its recorder is gone before
            // the next one is set up. Each request is then refused in turn.
            std::size_t requests = 0;
            {
                PrimHeapRecorder heap;
                std::vector<uint8_t> dst(60 * 20);
                ASSERT_EQ(run(dst), PRIM_STS_OK);
                requests = heap.requests.size();
            }
            for (std::size_t k = 0; k < requests; ++k) {
                std::vector<uint8_t> dst(60 * 20, kSentinel);
                PrimHeapRecorder heap;
                heap.failRequest(long(k));
                EXPECT_EQ(run(dst), PRIM_STS_NO_MEMORY) << build.name << " " << k;
                // k counts from 0, so k requests were granted before the refused one and each has
                // to be released: refusing the third (k = 2) must give two releases.
                EXPECT_EQ(heap.releases.size(), k) << build.name << " " << k;
                EXPECT_EQ(dst, std::vector<uint8_t>(dst.size(), kSentinel)) << build.name;
            }
        }
    }
}

TEST(ResizeBuilds, GenericLinear8uIsWithinRoundingOfTheClosedForm) {
    // One channel, source samples a smooth ramp; every destination sample against the exact
    // bilinear value at the main's positions.
    const int w = 23, h = 17, dw = 41, dh = 29;
    std::vector<uint8_t> src(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The sum passes 255 towards the lower right, and % 256 then makes a sharp drop: x =
            // 22, y = 16 gives 355 and is stored as 99.
            src[std::size_t(y) * w + x] = uint8_t((x * 11 + y * 7 + (x * y) % 13) % 256);
        }
    }
    std::vector<uint8_t> dst(std::size_t(dw) * dh);
    const double fx = double(dw) / w, fy = double(dh) / h;
    ASSERT_EQ(primResizeImage_Generic(src.data(), w, h, w, {0, 0, w, h}, dst.data(), dw, dw, dh, fx,
                                      fy, 0.0, 0.0, 1, 1, PRIM_DATA_8U, 0, PRIM_INTER_LINEAR,
                                      PRIM_MAP_SCALE),
              PRIM_STS_OK);
    const double sx = double(w - 1) / (dw - 1), sy = double(h - 1) / (dh - 1);
    for (int i = 0; i < dh; ++i) {
        for (int j = 0; j < dw; ++j) {
            const double x = j * sx, y = i * sy;
            // At the last column x is 22, and the limit makes ix 21 with tx 1, so ix + 1 is still
            // inside the picture.
            const int ix = std::min(int(x), w - 2), iy = std::min(int(y), h - 2);
            const double tx = x - ix, ty = y - iy;
            auto at = [&](int xx, int yy) { return double(src[std::size_t(yy) * w + xx]); };
            const double v = (at(ix, iy) * (1 - tx) + at(ix + 1, iy) * tx) * (1 - ty) +
                             (at(ix, iy + 1) * (1 - tx) + at(ix + 1, iy + 1) * tx) * ty;
            // 0.5 is the final rounding; the other 0.1 covers weights and row values kept in fixed
            // point.
            EXPECT_NEAR(double(dst[std::size_t(i) * dw + j]), v, 0.6) << j << "," << i;
        }
    }
}

// ---- Harness: every build's main on every driver slot against the SSE2 build ----

// One row per driver slot: interpolation, data kind, layout.
struct SlotRow {
    PrimInterpolation inter;
    PrimDataKind kind;
    int layout; // index into resizetest::kLayouts
};

std::vector<SlotRow> slotRows() {
    std::vector<SlotRow> rows;
    for (PrimInterpolation inter : {PRIM_INTER_NEAREST, PRIM_INTER_LINEAR, PRIM_INTER_CUBIC}) {
        for (PrimDataKind kind : {PRIM_DATA_8U, PRIM_DATA_16U, PRIM_DATA_32F}) {
            for (int l = 0; l < int(std::size(resizetest::kLayouts)); ++l) {
                rows.push_back({inter, kind, l});
            }
        }
    }
    return rows;
}

// Largest difference the Parts allow between a build and the SSE2 build for a row: 0 where
// they say the results are the same.
double allowed(const std::string& isa, const SlotRow& r) {
    // The result has two meanings: 0 or more is an absolute limit in sample steps, a negative one
    // is a relative limit that compareRow turns positive again. "generic" and "sse" are the names
    // treated specially; sse3 gets the general limits at the end.
    const resizetest::Layout& l = resizetest::kLayouts[r.layout];
    const bool fourChannel = !l.planar && l.channels == 4;
    if (r.inter == PRIM_INTER_NEAREST) {
        return 0.0;
    }
    const bool isFloat = r.kind == PRIM_DATA_32F;
    // This returns before the float case, so the sse build's float results must equal the
    // reference exactly.
    if (isa == "sse") {
        // Only the four-channel integer cubic H passes differ (last float bit, so one step).
        return r.inter == PRIM_INTER_CUBIC && fourChannel && !isFloat ? 1.0 : 0.0;
    }
    if (isFloat) {
        return -4e-6; // relative to the sample range
    }
    if (isa == "generic" && r.inter == PRIM_INTER_LINEAR) {
        // 16-bit: each reference pass truncates two partial sums (up to 2 low), the generic pass
        // rounds once; two passes give at most 4.
        return r.kind == PRIM_DATA_8U ? 1.0 : 4.0;
    }
    return r.kind == PRIM_DATA_8U ? 1.0 : 2.0;
}

// T must be the sample type for r.kind, which checkMain sees to. The build under test and the
// reference get the same picture, and their statuses and planes are compared, the planes within
// allowed().
template <typename T>
void compareRow(harness::Check<PrimResizeImageFn>& c, const SlotRow& r, std::mt19937& gen) {
    using namespace resizetest;
    const Layout& layout = kLayouts[r.layout];
    const double hi = std::is_same_v<T, uint8_t>    ? 256.0
                      : std::is_same_v<T, uint16_t> ? 65536.0
                                                    : 1000.0;
    // Source width and height, then destination width and height: wider but lower, narrower but
    // higher, and larger both ways.
    const int32_t sizes[][4] = {{13, 11, 29, 7}, {31, 9, 11, 17}, {6, 5, 9, 9}};
    for (const auto& s : sizes) {
        for (int extreme = 0; extreme < 2; ++extreme) {
            Picture<T> src(layout, s[0], s[1]);
            if (extreme) {
                std::uniform_int_distribution<int> bit(0, 1);
                // Samples at either end of the range make the cubic overshoot beyond it, which
                // exercises the limiting to the sample type.
                src.fill([&](int32_t, int32_t, int32_t) { return T(bit(gen) ? hi - 1 : 0); });
            } else {
                src.randomise(gen, 0.0, hi);
            }
            Picture<T> want(layout, s[2], s[3]), got(layout, s[2], s[3]);
            Call call;
            call.interpolation = r.inter;
            call.xFactor = double(s[2]) / s[0];
            call.yFactor = double(s[3]) / s[1];
            const PrimStatus r0 = resize(src, want, call);
            const PrimStatus r1 = resizeWith(c.build(), src, got, call);
            const std::string size = harness::dims(s[0], s[1]) + "_" + std::to_string(r.inter) +
                                     "_" + std::to_string(r.kind) + "_" + layout.name;
            c.expectEqual(size, r0, r1);
            const double limit = allowed(c.isa(), r);
            for (std::size_t p = 0; p < want.planes.size(); ++p) {
                for (std::size_t i = 0; i < want.planes[p].size(); ++i) {
                    const double a = double(want.planes[p][i]), b = double(got.planes[p][i]);
                    // For floats, a limit of -4e-6 and a reference value of 500 allow a difference
                    // of 4e-6 x (1000 + 500) = 0.006.
                    const double d = std::fabs(a - b);
                    // Float results: a few last bits of values formed from samples up to hi.
                    const bool ok = limit >= 0 ? d <= limit : d <= -limit * (hi + std::fabs(a));
                    // The first failing element ends the whole row, sizes still to come included.
                    // The generator is then less far along, so later rows see other pictures than
                    // in a passing run.
                    if (!c.expect(ok, size,
                                  "element " + std::to_string(i) + ": reference " +
                                      std::to_string(a) + ", build " + std::to_string(b))) {
                        return;
                    }
                }
            }
        }
    }
}

void checkMain(harness::Check<PrimResizeImageFn>& c) {
    std::mt19937 gen(uint32_t(c.seed()));
    for (const SlotRow& r : slotRows()) {
        if (r.kind == PRIM_DATA_8U) {
            compareRow<uint8_t>(c, r, gen);
        } else if (r.kind == PRIM_DATA_16U) {
            compareRow<uint16_t>(c, r, gen);
        } else {
            compareRow<float>(c, r, gen);
        }
    }
}

// SSE2 is the reference and therefore not in the list. Constructing this object at namespace scope
// is what hands the three builds and checkMain to the harness.
harness::Slot<PrimResizeImageFn>
    mainSlot("primResizeImage", primResizeImage_Sse2,
             {{"generic", harness::Isa::None, -1, primResizeImage_Generic},
              {"sse", harness::Isa::Sse, -1, primResizeImage_Sse},
              {"sse3", harness::Isa::Sse3, -1, primResizeImage_Sse3}},
             checkMain);

} // namespace
