// Area-average entry: check order, geometry, modes, clipping, kinds, planes, the work row and the
// SSE2 wrappers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "kernels/prim_heap.h"
#include "picture/resize.h"
#include "tests/downscale/super_support.h"

namespace {

using supertest::Build;
using supertest::kBuilds;

// Every destination is filled with this byte before a call. The constant source bytes used here
// (7, 200, 1, 9) differ from it, so an unexpected write shows up as a changed byte.
constexpr uint8_t kSentinel = 0xA5;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Arguments of one entry call. The defaults form a valid request, an 8x8 one-channel 8-bit picture
// halved on both axes, so a test changes just the arguments it is about. The two pointers have no
// default and must be set before run.
struct Call {
    const void* src;
    int32_t srcWidth = 8, srcHeight = 8, srcStep = 8;
    PrimRect region{0, 0, 8, 8};
    void* dst;
    int32_t dstStep = 8, dstWidth = 4, dstHeight = 4;
    double xFactor = 0.5, yFactor = 0.5;
    int32_t pixelStride = 1, channels = 1;
    PrimDataKind kind = PRIM_DATA_8U;
    int32_t planar = 0;

    PrimStatus run(const Build& b) const {
        return b.entry(src, srcWidth, srcHeight, srcStep, region, dst, dstStep, dstWidth, dstHeight,
                       xFactor, yFactor, pixelStride, channels, kind, planar);
    }
};

// Each case starts from a valid call and breaks one or two arguments. Where two are broken, each
// would give a different status on its own, so the status returned shows which check comes first.
// The order pinned is pointers, source size, steps, region and destination size, overlap, factors,
// then layout.
TEST(SuperBuilds, ChecksInOrderAndWritesNothingOnFailure) {
    struct Case {
        const char* name;
        std::function<void(Call&)> change;
        PrimStatus want;
    };
    const Case cases[] = {
        {"null source before sizes",
         [](Call& c) {
             // A zero width alone gives PRIM_STS_SIZE, so getting the null status here means the
             // pointers are looked at first.
             c.src = nullptr;
             c.srcWidth = 0;
         },
         PRIM_STS_NULL_PTR},
        {"null destination before steps",
         [](Call& c) {
             c.dst = nullptr;
             c.srcStep = 0;
         },
         PRIM_STS_NULL_PTR},
        {"source width before steps",
         [](Call& c) {
             c.srcWidth = 0;
             c.dstStep = 0;
         },
         PRIM_STS_SIZE},
        {"source height", [](Call& c) { c.srcHeight = -1; }, PRIM_STS_SIZE},
        {"source step before region",
         [](Call& c) {
             c.srcStep = 0;
             c.region.x = -1;
         },
         PRIM_STS_STEP},
        {"destination step", [](Call& c) { c.dstStep = -8; }, PRIM_STS_STEP},
        {"region x negative", [](Call& c) { c.region.x = -1; }, PRIM_STS_SIZE},
        {"region y negative", [](Call& c) { c.region.y = -1; }, PRIM_STS_SIZE},
        {"region width", [](Call& c) { c.region.width = 0; }, PRIM_STS_SIZE},
        {"region height", [](Call& c) { c.region.height = 0; }, PRIM_STS_SIZE},
        {"destination width", [](Call& c) { c.dstWidth = 0; }, PRIM_STS_SIZE},
        {"destination height before overlap",
         [](Call& c) {
             // With only region.x at 8 the answer would be PRIM_STS_NO_OVERLAP. The size status
             // shows that a destination without rows is refused before the region is held against
             // the picture.
             c.dstHeight = 0;
             c.region.x = 8;
         },
         PRIM_STS_SIZE},
        {"region x at the width", [](Call& c) { c.region.x = 8; }, PRIM_STS_NO_OVERLAP},
        {"region y past the height before factors",
         [](Call& c) {
             c.region.y = 9;
             c.xFactor = 0.0;
         },
         PRIM_STS_NO_OVERLAP},
        {"x factor 0", [](Call& c) { c.xFactor = 0.0; }, PRIM_STS_RESIZE_FACTOR},
        {"y factor -1", [](Call& c) { c.yFactor = -1.0; }, PRIM_STS_RESIZE_FACTOR},
        {"x factor NaN", [](Call& c) { c.xFactor = kNaN; }, PRIM_STS_RESIZE_FACTOR},
        {"y factor 1.5 before layout",
         [](Call& c) {
             // Factors above 1 are refused because this entry only shrinks. The zero stride would
             // give PRIM_STS_LAYOUT if the factors were let through.
             c.yFactor = 1.5;
             c.pixelStride = 0;
         },
         PRIM_STS_RESIZE_FACTOR},
        {"one channel stride 0", [](Call& c) { c.pixelStride = 0; }, PRIM_STS_LAYOUT},
        {"four channels stride 5",
         [](Call& c) {
             // Stride 5 is accepted for three channels, so the stride limit depends on the channel
             // count.
             c.channels = 4;
             c.pixelStride = 5;
         },
         PRIM_STS_LAYOUT},
        {"three channels stride 2",
         [](Call& c) {
             c.channels = 3;
             c.pixelStride = 2;
         },
         PRIM_STS_LAYOUT},
        {"two channels stride 1",
         [](Call& c) {
             c.channels = 2;
             c.pixelStride = 1;
         },
         PRIM_STS_LAYOUT},
    };
    for (const Build& b : kBuilds) {
        for (const Case& k : cases) {
            // Fresh buffers for each case keep a stray write in one case from being reported
            // against the next.
            std::vector<uint8_t> src(64, 7), dst(64, kSentinel);
            Call c;
            c.src = src.data();
            c.dst = dst.data();
            // The change has to come after the pointers are set, since the null cases overwrite
            // them.
            k.change(c);
            EXPECT_EQ(c.run(b), k.want) << b.name << ": " << k.name;
            EXPECT_EQ(dst, std::vector<uint8_t>(64, kSentinel)) << b.name << ": " << k.name;
        }
    }
}

// Checks the computed geometry on its own, then makes the real call with the same numbers and
// looks at which bytes it wrote, so the two cannot drift apart unnoticed.
TEST(SuperEntry, GeometryFitsTheDestinationAndCountsSourceColumns) {
    // The wanted size is the clipped region times the factor, cut to a whole number, at least 1
    // and at most the destination: 7 at 0.5 gives 3, and 3 at 0.25 gives 1. The product 90 * 0.7
    // falls just under 63 in double, yet 63 is wanted, so a plain truncation would lose a column.
    struct Case {
        PrimRect region;
        int32_t srcW, srcH, dstW, dstH;
        double fx, fy;
        // wantCols can exceed what the boxes cover. Three boxes of 2 columns cover 6, yet 9 of the
        // 10 columns are counted; four boxes of 4 cover 16, yet 21 of 40 are counted. It never
        // passes the clipped region's width.
        int32_t wantW, wantH, wantCols;
        // An axis counts as fractional when 1 / factor is not a whole number: 0.5 gives 2 and
        // stays whole, while 0.4 gives 2.5 and 0.7 gives about 1.43.
        PrimSuperMode mode;
    };
    const Case cases[] = {
        {{0, 0, 10, 8}, 10, 8, 100, 100, 0.5, 0.5, 5, 4, 10, PRIM_SUPER_WHOLE},
        {{0, 0, 10, 8}, 10, 8, 3, 2, 0.5, 0.5, 3, 2, 9, PRIM_SUPER_WHOLE},
        {{0, 0, 90, 4}, 90, 4, 200, 4, 0.7, 1.0, 63, 4, 90, PRIM_SUPER_FRAC_X},
        {{0, 0, 3, 3}, 3, 3, 10, 10, 0.25, 0.25, 1, 1, 3, PRIM_SUPER_WHOLE},
        {{0, 0, 7, 7}, 7, 7, 10, 10, 0.5, 1.0, 3, 7, 7, PRIM_SUPER_WHOLE},
        {{0, 0, 7, 7}, 7, 7, 2, 10, 0.5, 1.0, 2, 7, 7, PRIM_SUPER_WHOLE},
        {{0, 0, 20, 20}, 20, 20, 20, 20, 0.4, 0.5, 8, 10, 20, PRIM_SUPER_FRAC_X},
        {{0, 0, 20, 20}, 20, 20, 20, 20, 0.5, 0.4, 10, 8, 20, PRIM_SUPER_FRAC_Y},
        {{0, 0, 20, 20}, 20, 20, 20, 20, 0.4, 0.4, 8, 8, 20, PRIM_SUPER_FRAC_XY},
        {{0, 0, 20, 20}, 20, 20, 20, 20, 1.0, 1.0, 20, 20, 20, PRIM_SUPER_WHOLE},
        {{0, 0, 40, 8}, 40, 8, 4, 8, 0.25, 1.0, 4, 8, 21, PRIM_SUPER_WHOLE},
        // Clipped at the right and bottom edges: the size follows the clipped region.
        {{6, 5, 100, 100}, 16, 9, 100, 100, 0.5, 0.5, 5, 2, 10, PRIM_SUPER_WHOLE},
        // A tiny factor gives one pixel and no overflow.
        {{0, 0, 5, 5}, 5, 5, 9, 9, 1e-300, 1e-12, 1, 1, 5, PRIM_SUPER_WHOLE},
    };
    for (const Build& b : kBuilds) {
        for (const Case& k : cases) {
            const PrimSuperGeometry g =
                primSuperGeometry(*b.kernels, k.srcW, k.srcH, k.region, k.dstW, k.dstH, k.fx, k.fy);
            const std::string at = std::string(b.name) + " " + std::to_string(k.region.width) +
                                   "x" + std::to_string(k.fx);
            EXPECT_EQ(g.dstWidth, k.wantW) << at;
            EXPECT_EQ(g.dstHeight, k.wantH) << at;
            EXPECT_EQ(g.srcCols, k.wantCols) << at;
            EXPECT_EQ(g.mode, k.mode) << at;
            // The factor is held at 2^-31 or more before it is inverted, so 1e-300 gives a box of
            // 2^31 columns instead of 1e300. That box is a whole number, which is why the
            // tiny-factor case expects PRIM_SUPER_WHOLE.
            EXPECT_DOUBLE_EQ(g.boxW, 1.0 / std::max(k.fx, 0x1p-31)) << at;

            // The call writes exactly the fitted size.
            std::vector<uint8_t> src(std::size_t(k.srcW) * k.srcH, 200);
            // Three spare bytes at the end of each row catch a write past the destination width,
            // which would otherwise land in the next row.
            const int32_t dstStep = k.dstW + 3;
            std::vector<uint8_t> dst(std::size_t(dstStep) * k.dstH, kSentinel);
            ASSERT_EQ(b.entry(src.data(), k.srcW, k.srcH, k.srcW, k.region, dst.data(), dstStep,
                              k.dstW, k.dstH, k.fx, k.fy, 1, 1, PRIM_DATA_8U, 0),
                      PRIM_STS_OK)
                << at;
            for (int32_t y = 0; y < k.dstH; ++y) {
                for (int32_t x = 0; x < dstStep; ++x) {
                    // The source is 200 throughout, so any box average must be 200 whatever its
                    // weights. The comparison therefore tests only which pixels are written, not
                    // the arithmetic.
                    const bool inside = y < k.wantH && x < k.wantW;
                    EXPECT_EQ(dst[std::size_t(y) * dstStep + x], inside ? 200 : kSentinel)
                        << at << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(SuperEntry, UnknownKindReturnsSuccessAndWritesNothing) {
    for (const Build& b : kBuilds) {
        PrimHeapRecorder heap;
        std::vector<uint8_t> src(64, 1), dst(64, kSentinel);
        // The kind passed is 3. A success status is thus no proof that pixels were written: a
        // caller with a wrong kind gets PRIM_STS_OK and an untouched destination.
        EXPECT_EQ(
            b.entry(src.data(), 8, 8, 8, {0, 0, 8, 8}, dst.data(), 8, 4, 4, 0.5, 0.5, 1, 1, 3, 0),
            PRIM_STS_OK);
        EXPECT_EQ(dst, std::vector<uint8_t>(64, kSentinel)) << b.name;
        // No work row may be requested either, so the kind is sorted out before any allocation.
        EXPECT_TRUE(heap.requests.empty()) << b.name;
    }
}

TEST(SuperEntry, PlanarImagesRunOnePlaneEachFromTheRegionOrigin) {
    // 16-bit planes with the region at (2, 1): each plane's box starts 1 step and 2 samples in.
    const int32_t w = 6, h = 5, step = w * 2;
    // Steps are in bytes, so a row of six 16-bit samples has a step of 12. The destination step of
    // 4 below holds two samples with no padding.
    for (const Build& b : kBuilds) {
        for (int32_t channels : {3, 1, 4}) {
            // Three channels run three planes, while both 1 and 4 run four. A planar call with one
            // channel therefore still needs four valid pointers on each side.
            const int planes = channels == 3 ? 3 : 4;
            std::vector<std::vector<uint16_t>> in(4, std::vector<uint16_t>(w * h));
            std::vector<std::vector<uint16_t>> out(4, std::vector<uint16_t>(4, 0xA5A5));
            const void* srcPlanes[4];
            void* dstPlanes[4];
            for (int p = 0; p < 4; ++p) {
                for (int i = 0; i < w * h; ++i) {
                    // The thousands tell the plane and the rest tells the sample index, so a
                    // mixed-up plane or a wrong region origin changes the expected mean.
                    in[p][i] = uint16_t(1000 * p + i);
                }
                srcPlanes[p] = in[p].data();
                dstPlanes[p] = out[p].data();
            }
            // The pixel stride is 0 here and must be accepted, although the same stride is refused
            // for an interleaved one-channel image.
            ASSERT_EQ(b.entry(srcPlanes, w, h, step, {2, 1, 4, 4}, dstPlanes, 4, 2, 2, 0.5, 0.5, 0,
                              channels, PRIM_DATA_16U, 1),
                      PRIM_STS_OK);
            for (int p = 0; p < 4; ++p) {
                // The fourth pointer is valid even for three channels, so a build that ran one
                // plane too many would overwrite the marker instead of crashing.
                if (p >= planes) {
                    EXPECT_EQ(out[p], std::vector<uint16_t>(4, 0xA5A5)) << "plane " << p;
                    continue;
                }
                // Box (0, 0) covers samples (2,1) (3,1) (2,2) (3,2): mean = base + 8 + 2 + 0.5.
                const int base = 1000 * p;
                // The + 2 is half the divisor and rounds to nearest: 8 + 9 + 14 + 15 = 46, and 48
                // / 4 = 12 for a mean of 11.5. The last box sums to 102, and 104 / 4 = 26.
                EXPECT_EQ(out[p][0], base + (8 + 9 + 14 + 15 + 2) / 4) << b.name << " " << p;
                EXPECT_EQ(out[p][3], base + (22 + 23 + 28 + 29 + 2) / 4) << b.name << " " << p;
            }
        }
    }
}

TEST(SuperEntry, RefusedWorkRowGivesNoMemoryWithNothingWrittenAndNoLeak) {
    for (const Build& b : kBuilds) {
        for (int32_t planar : {0, 1}) {
            for (double f : {0.5, 0.4}) { // primMalloc and primMalloc32
                std::vector<uint8_t> src(64, 9);
                std::vector<std::vector<uint8_t>> out(4, std::vector<uint8_t>(64, kSentinel));
                // All planes may read one source, since it is never written. The destinations are
                // separate so that each can be checked.
                const void* srcPlanes[4] = {src.data(), src.data(), src.data(), src.data()};
                void* dstPlanes[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
                const void* from = planar ? static_cast<const void*>(srcPlanes) : src.data();
                void* to = planar ? static_cast<void*>(dstPlanes) : out[0].data();
                {
                    // The inner scope ends this recorder, and the refusal set on it, before the
                    // second one below starts counting from empty.
                    PrimHeapRecorder heap;
                    heap.failAll(true);
                    EXPECT_EQ(b.entry(from, 8, 8, 8, {0, 0, 8, 8}, to, 8, 8, 8, f, f, 1, 1,
                                      PRIM_DATA_8U, planar),
                              PRIM_STS_NO_MEMORY);
                    // One request even for a planar image: the first refusal ends the call, and
                    // the remaining planes do not ask again.
                    EXPECT_EQ(heap.requests.size(), 1u);
                }
                for (const auto& o : out) {
                    EXPECT_EQ(o, std::vector<uint8_t>(64, kSentinel)) << b.name << " " << planar;
                }
                PrimHeapRecorder heap;
                ASSERT_EQ(b.entry(from, 8, 8, 8, {0, 0, 8, 8}, to, 8, 8, 8, f, f, 1, 1,
                                  PRIM_DATA_8U, planar),
                          PRIM_STS_OK);
                // The successful planar call also makes a single request, so its four planes share
                // one work row, released once.
                ASSERT_EQ(heap.requests.size(), 1u);
                ASSERT_EQ(heap.releases.size(), 1u);
                EXPECT_EQ(heap.releases[0].block, heap.requests[0].result);
            }
        }
    }
}

TEST(SuperEntry, WorkRowAboveTheIntLimitIsRefusedWithoutAsking) {
    // 2^28 cells per pixel x 8 bytes: the size passes INT_MAX before any pixel is touched.
    std::vector<uint8_t> src(16, 1), dst(16, kSentinel);
    for (const Build& b : kBuilds) {
        PrimHeapRecorder heap;
        // 2^28 * 8 = 2147483648 bytes, one more than INT_MAX. Three channels have no upper stride
        // limit in the layout check, so the call gets as far as sizing the row. The buffers hold
        // only 16 bytes, so the refusal must come before any pixel is addressed with that stride.
        EXPECT_EQ(b.entry(src.data(), 1, 1, 16, {0, 0, 1, 1}, dst.data(), 16, 1, 1, 1.0, 1.0,
                          1 << 28, 3, PRIM_DATA_8U, 0),
                  PRIM_STS_NO_MEMORY);
        EXPECT_TRUE(heap.requests.empty());
        EXPECT_EQ(dst, std::vector<uint8_t>(16, kSentinel));
    }
}

TEST(SuperEntry, Sse2WrappersHandAreaAverageToTheDownscale) {
    std::mt19937 rng(5);
    supertest::Image<uint8_t> c3(12, 10, 3, 0, 2), c1(12, 10, 1, 0, 3);
    supertest::randomize(c3, 3, rng);
    supertest::randomize(c1, 1, rng);
    std::vector<uint8_t> want(200, kSentinel), got(200, kSentinel);
    // The direct call supplies the expected bytes, and the wrapper must reproduce them. Six pixels
    // of 3 bytes fill 18 of the 20-byte step, and comparing all 200 bytes also covers the row
    // padding and everything after the last row.
    ASSERT_EQ(primResizeSuper_Sse2(c3.data.data(), 12, 10, c3.step, {0, 0, 12, 10}, want.data(), 20,
                                   6, 5, 0.5, 0.5, 3, 3, PRIM_DATA_8U, 0),
              PRIM_STS_OK);
    ASSERT_EQ(primResize8uC3_Sse2(c3.data.data(), 12, 10, c3.step, 0, 0, 12, 10, got.data(), 20, 6,
                                  5, 0.5, 0.5, PRIM_INTER_SUPER),
              PRIM_STS_OK);
    EXPECT_EQ(got, want);

    // Both buffers go back to the sentinel, or leftovers of the three-channel picture would be
    // compared along with the one-channel result.
    std::fill(want.begin(), want.end(), kSentinel);
    std::fill(got.begin(), got.end(), kSentinel);
    ASSERT_EQ(primResizeSuper_Sse2(c1.data.data(), 12, 10, c1.step, {0, 0, 12, 10}, want.data(), 8,
                                   6, 5, 0.5, 0.5, 1, 1, PRIM_DATA_8U, 0),
              PRIM_STS_OK);
    ASSERT_EQ(primResize8uC1_Sse2(c1.data.data(), 12, 10, c1.step, 0, 0, 12, 10, got.data(), 8, 6,
                                  5, 0.5, 0.5, PRIM_INTER_SUPER),
              PRIM_STS_OK);
    EXPECT_EQ(got, want);

    std::fill(got.begin(), got.end(), kSentinel);
    // The wrappers refuse a factor above 1 with their own status, where the downscale entry itself
    // would answer PRIM_STS_RESIZE_FACTOR.
    EXPECT_EQ(primResize8uC3_Sse2(c3.data.data(), 12, 10, c3.step, 0, 0, 12, 10, got.data(), 20, 6,
                                  5, 1.5, 0.5, PRIM_INTER_SUPER),
              PRIM_STS_INTERPOLATION);
    EXPECT_EQ(primResize8uC1_Sse2(c1.data.data(), 12, 10, c1.step, 0, 0, 12, 10, got.data(), 8, 6,
                                  5, 1.5, 0.5, PRIM_INTER_SUPER),
              PRIM_STS_INTERPOLATION);
    // A NaN factor is not above 1.0: the downscale answers it.
    EXPECT_EQ(primResize8uC1_Sse2(c1.data.data(), 12, 10, c1.step, 0, 0, 12, 10, got.data(), 8, 6,
                                  5, kNaN, 0.5, PRIM_INTER_SUPER),
              PRIM_STS_RESIZE_FACTOR);
    // One check serves all three refused calls, since got was refilled just before the first of
    // them.
    EXPECT_EQ(got, std::vector<uint8_t>(200, kSentinel));
}

} // namespace
