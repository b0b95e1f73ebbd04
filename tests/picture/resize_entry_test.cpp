// The resize main and its wrappers: argument checks and their order, geometry, tables, dispatch
// and clean-up on every failed allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "kernels/prim_heap.h"
#include "picture/resize.h"

namespace {

// Drives the resize main with 8-bit and float pictures and checks statuses, table numbers and heap
// traffic more than pixel values. Most tests edit a valid Call and pass it through run to the
// main, with a destination filled with one marker byte that shows any write. The geometry helper
// and the Tables fixture call the two earlier stages directly: the geometry gives sizes, steps and
// starts, and the tables are then built from it. PrimHeapRecorder counts requests and releases and
// can refuse a chosen request, which is how clean-up is observed. The wrapper tests compare whole
// output buffers, padding included.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Differs from the 7 that fills the source in Buffers, so resampled 8-bit output can't be mistaken
// for an unwritten byte.
constexpr uint8_t kSentinel = 0xA5;

// Every argument of the main, with a valid linear one-channel call as the default.
struct Call {
    // The defaults fit together: 8 columns at factor 2 give exactly the 16 destination columns.
    // Steps are in bytes, so a test that switches to 32F must also raise them to 8 x 4 = 32 and 16
    // x 4 = 64.
    int32_t srcWidth = 8, srcHeight = 8, srcStep = 8;
    PrimRect region{0, 0, 8, 8};
    int32_t dstStep = 16, dstWidth = 16, dstHeight = 16;
    double xFactor = 2.0, yFactor = 2.0, xShift = 0.0, yShift = 0.0;
    int32_t pixelStride = 1, channels = 1;
    PrimDataKind kind = PRIM_DATA_8U;
    int32_t planar = 0;
    PrimInterpolation interpolation = PRIM_INTER_LINEAR;
    PrimResizeMapping mapping = PRIM_MAP_SCALE;
    bool nullSrc = false, nullDst = false;
};

struct Buffers {
    // 4096 bytes leave room for the calls that raise the pixel stride without raising the step. At
    // stride 5 the last destination row starts at 15 x 16 = 240 and spans at most 80 bytes.
    std::vector<uint8_t> src = std::vector<uint8_t>(4096, 7);
    std::vector<uint8_t> dst = std::vector<uint8_t>(4096, kSentinel);
    // Scans the whole buffer, not just the image, so a stray write into padding or past the last
    // row counts as well.
    bool dstUntouched() const {
        for (uint8_t b : dst) {
            if (b != kSentinel) {
                return false;
            }
        }
        return true;
    }
};

// Passes plain pixel pointers, which suits interleaved images. With the planar flag set the main
// takes arrays of plane pointers instead, so a successful planar call has to be made directly.
PrimStatus run(const Call& c, Buffers& b) {
    return primResizeImage_Sse2(c.nullSrc ? nullptr : b.src.data(), c.srcWidth, c.srcHeight,
                                c.srcStep, c.region, c.nullDst ? nullptr : b.dst.data(), c.dstStep,
                                c.dstWidth, c.dstHeight, c.xFactor, c.yFactor, c.xShift, c.yShift,
                                c.pixelStride, c.channels, c.kind, c.planar, c.interpolation,
                                c.mapping);
}

// Starts from a fresh valid Call each time, so a row's result depends only on the fields its edit
// changes.
template <typename Edit> Call with(Edit edit) {
    Call c;
    edit(c);
    return c;
}

// Where a row breaks two arguments, the expected status belongs to the check that must come first.
// Together the rows fix the order: pointers, image sizes, steps, region and destination sizes,
// overlap, factors, interpolation, layout.
TEST(ResizeEntry, ChecksInOrderLeaveTheDestinationUntouched) {
    struct Row {
        const char* what;
        Call call;
        PrimStatus expected;
    };
    const Row rows[] = {
        {"null source", with([](Call& c) { c.nullSrc = true; }), PRIM_STS_NULL_PTR},
        {"null destination before bad sizes", with([](Call& c) {
             c.nullDst = true;
             c.srcWidth = 0;
             c.dstStep = 0;
         }),
         PRIM_STS_NULL_PTR},
        {"source width 0", with([](Call& c) { c.srcWidth = 0; }), PRIM_STS_SIZE},
        {"source height -1 before step", with([](Call& c) {
             c.srcHeight = -1;
             c.srcStep = 0;
         }),
         PRIM_STS_SIZE},
        {"source step 0 before region x", with([](Call& c) {
             // PRIM_STS_SIZE comes from checks on both sides of the step check: a bad image size
             // wins over a bad step, but a bad step wins over a bad region.
             c.srcStep = 0;
             c.region.x = -1;
         }),
         PRIM_STS_STEP},
        {"destination step 0", with([](Call& c) { c.dstStep = 0; }), PRIM_STS_STEP},
        {"region x negative", with([](Call& c) { c.region.x = -1; }), PRIM_STS_SIZE},
        {"region y negative", with([](Call& c) { c.region.y = -1; }), PRIM_STS_SIZE},
        {"region width 0", with([](Call& c) { c.region.width = 0; }), PRIM_STS_SIZE},
        {"region height 0", with([](Call& c) { c.region.height = 0; }), PRIM_STS_SIZE},
        {"destination width 0", with([](Call& c) { c.dstWidth = 0; }), PRIM_STS_SIZE},
        {"destination height 0 before overlap", with([](Call& c) {
             c.dstHeight = 0;
             c.region.x = 8;
         }),
         PRIM_STS_SIZE},
        {"region x at the width", with([](Call& c) { c.region.x = 8; }), PRIM_STS_NO_OVERLAP},
        {"region y at the height before factor", with([](Call& c) {
             // Row 8 of an 8-row image is the first one outside it, so the region is well formed
             // but shares nothing with the image.
             c.region.y = 8;
             c.xFactor = 0.0;
         }),
         PRIM_STS_NO_OVERLAP},
        {"x factor 0", with([](Call& c) { c.xFactor = 0.0; }), PRIM_STS_RESIZE_FACTOR},
        {"y factor negative", with([](Call& c) { c.yFactor = -1.0; }), PRIM_STS_RESIZE_FACTOR},
        {"x factor NaN before interpolation", with([](Call& c) {
             // NaN makes every ordered comparison false, so a check written as factor <= 0 would
             // let it through. These rows hold the check to a form that refuses it.
             c.xFactor = kNaN;
             c.interpolation = 3;
         }),
         PRIM_STS_RESIZE_FACTOR},
        {"y factor NaN", with([](Call& c) { c.yFactor = kNaN; }), PRIM_STS_RESIZE_FACTOR},
        {"interpolation 3 before kind", with([](Call& c) {
             c.interpolation = 3;
             c.kind = 7;
         }),
         PRIM_STS_INTERPOLATION},
        {"interpolation 8", with([](Call& c) { c.interpolation = PRIM_INTER_SUPER; }),
         PRIM_STS_INTERPOLATION},
        {"interpolation 0", with([](Call& c) { c.interpolation = 0; }), PRIM_STS_INTERPOLATION},
        {"kind 3", with([](Call& c) { c.kind = 3; }), PRIM_STS_LAYOUT},
        {"kind -1 planar", with([](Call& c) {
             // The source here holds bytes, not plane pointers, so the kind has to be refused
             // before any plane is followed.
             c.kind = -1;
             c.planar = 1;
         }),
         PRIM_STS_LAYOUT},
        {"one channel, stride 0", with([](Call& c) { c.pixelStride = 0; }), PRIM_STS_LAYOUT},
        {"two channels", with([](Call& c) {
             // Stride and channel count agree here, so the count alone causes the refusal. Three
             // channels are refused at stride 5 but accepted at 3 and 4, while one channel takes
             // any stride from 1.
             c.channels = 2;
             c.pixelStride = 2;
         }),
         PRIM_STS_LAYOUT},
        {"three channels, stride 5", with([](Call& c) {
             c.channels = 3;
             c.pixelStride = 5;
         }),
         PRIM_STS_LAYOUT},
        {"four channels, stride 3", with([](Call& c) {
             c.channels = 4;
             c.pixelStride = 3;
         }),
         PRIM_STS_LAYOUT},
        {"five channels", with([](Call& c) {
             c.channels = 5;
             c.pixelStride = 5;
         }),
         PRIM_STS_LAYOUT},
        {"cubic, four channels, stride 3", with([](Call& c) {
             c.interpolation = PRIM_INTER_CUBIC;
             c.channels = 4;
             c.pixelStride = 3;
         }),
         PRIM_STS_LAYOUT},
    };
    for (const Row& r : rows) {
        Buffers b;
        PrimHeapRecorder heap;
        EXPECT_EQ(run(r.call, b), r.expected) << r.what;
        EXPECT_TRUE(b.dstUntouched()) << r.what;
        // The checks must finish before the first allocation; otherwise an early return would have
        // blocks to give back.
        EXPECT_TRUE(heap.requests.empty()) << r.what;
    }
}

// Asks only for PRIM_STS_OK and at least one changed byte; the pixel values are not compared here.
TEST(ResizeEntry, AcceptedLayoutsInterpolationsAndFallBacksRun) {
    const Call rows[] = {
        Call{},
        with([](Call& c) { c.pixelStride = 5; }), // one channel: any stride >= 1
        with([](Call& c) { c.channels = c.pixelStride = 3; }),
        with([](Call& c) {
            c.channels = 3;
            c.pixelStride = 4;
        }),
        with([](Call& c) { c.channels = c.pixelStride = 4; }),
        with([](Call& c) {
            c.kind = PRIM_DATA_32F;
            c.srcStep = 32;
            c.dstStep = 64;
        }),
        with([](Call& c) { // cubic on a 3-wide image becomes linear
            // Cubic needs four columns and four rows of taps. With three columns the call must
            // still succeed, through the two-tap path, rather than be refused.
            c.interpolation = PRIM_INTER_CUBIC;
            c.srcWidth = 3;
            c.region.width = 3;
        }),
        with([](Call& c) { c.interpolation = PRIM_INTER_NEAREST; }),
        with([](Call& c) { c.interpolation = PRIM_INTER_CUBIC; }),
        with([](Call& c) {
            c.interpolation = PRIM_INTER_CUBIC;
            c.channels = 3;
            c.pixelStride = 4;
        }),
        with([](Call& c) { // linear on a one-row image becomes nearest
            c.srcHeight = 1;
            c.region.height = 1;
        }),
        with([](Call& c) { // so does cubic
            c.interpolation = PRIM_INTER_CUBIC;
            c.srcHeight = 1;
            c.region.height = 1;
        }),
    };
    for (const Call& c : rows) {
        Buffers b;
        EXPECT_EQ(run(c, b), PRIM_STS_OK) << c.channels << "/" << c.pixelStride;
        EXPECT_FALSE(b.dstUntouched());
    }
}

// ---- Geometry ----

PrimResizeGeometry geometry(int32_t w, int32_t h, PrimRect region, int32_t dw, int32_t dh,
                            double fx, double fy, PrimInterpolation inter,
                            PrimResizeMapping mapping = PRIM_MAP_SCALE) {
    // Shifts are fixed at zero, so an expected start of 0.5 in the rows below comes from the
    // nearest mode itself and not from the caller.
    return primResizeGeometry(primResizeVariant_Sse2, w, h, region, dw, dh, fx, fy, 0.0, 0.0, inter,
                              mapping);
}

// Only the x axis is compared. The scale mapping takes S = extent x factor columns, cut to the
// destination width, with the step (extent - 1) x (1 / (S - 1)). The step mapping reads the factor
// as the source distance between columns: linear at 0.5 over 10 columns gives 9 / 0.5 + 1 = 19,
// while integral nearest gives 10 / 0.5 = 20.
TEST(ResizeEntry, GeometryOfTheScaleAndStepMappings) {
    struct Row {
        const char* what;
        PrimResizeGeometry g;
        int32_t width;
        double step;
        double start;
    };
    // The steps are compared for exact equality, so the expected values repeat the arithmetic in
    // the same order: reciprocal first, then the product. 99.0 / 49.0 rounds once instead of twice
    // and may differ in the last bit.
    const double fortyNinth = 1.0 / 49.0;
    // In double arithmetic 100 x 0.29 falls just below 29, and plain truncation would give 28
    // columns; the size is lifted before truncation, yet the step still uses the unlifted product.
    // In the clipped row 5 of the 100 region columns lie in the image, so x2 gives 10 columns and
    // the step 4 / 9. Where a row passes bare numbers, the interpolation comes first and a final 0
    // selects the step mapping.
    const Row rows[] = {
        {"half of 100 into 200 accepted",
         geometry(100, 100, {0, 0, 100, 100}, 200, 200, 0.5, 0.5, PRIM_INTER_LINEAR), 50,
         99 * fortyNinth, 0.0},
        {"crop keeps the full-size step",
         geometry(100, 100, {0, 0, 100, 100}, 20, 200, 0.5, 0.5, PRIM_INTER_LINEAR), 20,
         99 * fortyNinth, 0.0},
        {"100 x 0.29 lifted to 29", geometry(100, 4, {0, 0, 100, 4}, 500, 4, 0.29, 1.0, 2), 29,
         99 * (1.0 / (100 * 0.29 - 1.0)), 0.0},
        {"10 x 0.05 is one column at 0", geometry(10, 4, {0, 0, 10, 4}, 50, 4, 0.05, 1.0, 2), 1,
         0.0, 0.0},
        {"region clipped to the image", geometry(20, 4, {15, 0, 100, 4}, 50, 4, 2.0, 1.0, 2), 10,
         4 * (1.0 / 9.0), 0.0},
        {"nearest x2: reciprocal step, no offset",
         geometry(10, 10, {0, 0, 10, 10}, 50, 50, 2.0, 2.0, PRIM_INTER_NEAREST), 20, 0.5, 0.0},
        {"nearest x0.5 is integral too",
         geometry(10, 10, {0, 0, 10, 10}, 50, 50, 0.5, 0.5, PRIM_INTER_NEAREST), 5, 2.0, 0.0},
        {"nearest x1.5: offset 0.5, end-to-end step",
         geometry(10, 10, {0, 0, 10, 10}, 50, 50, 1.5, 1.5, PRIM_INTER_NEAREST), 15,
         9 * (1.0 / 14.0), 0.5},
        {"step mapping, linear", geometry(10, 10, {0, 0, 10, 10}, 50, 50, 0.5, 0.5, 2, 0), 19, 0.5,
         0.0},
        {"step mapping, linear, crop", geometry(10, 10, {0, 0, 10, 10}, 7, 50, 0.5, 0.5, 2, 0), 7,
         0.5, 0.0},
        {"step mapping, nearest integral", geometry(10, 10, {0, 0, 10, 10}, 50, 50, 0.5, 0.5, 1, 0),
         20, 0.5, 0.0},
        {"step mapping, nearest integral within 1e-7",
         geometry(10, 10, {0, 0, 10, 10}, 50, 50, 2.00000001, 2.0, 1, 0), 5, 2.00000001, 0.5},
        {"step mapping, nearest not integral",
         geometry(10, 10, {0, 0, 10, 10}, 50, 50, 0.3, 0.3, 1, 0), 31, 0.3, 0.5},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.g.x.size, r.width) << r.what;
        EXPECT_EQ(r.g.x.step, r.step) << r.what;
        EXPECT_EQ(r.g.x.start, r.start) << r.what;
    }
}

// Taps may lie outside the region as long as they stay in the image, so only the image's sides
// decide. A side of 1 leaves nearest, and a side of 2 or 3 turns cubic into linear.
TEST(ResizeEntry, FallBacksAreDecidedOnTheWholeImage) {
    struct Row {
        int32_t w, h;
        PrimRect region;
        PrimInterpolation asked, used;
    };
    const Row rows[] = {
        {1, 8, {0, 0, 1, 8}, PRIM_INTER_LINEAR, PRIM_INTER_NEAREST},
        {8, 1, {0, 0, 8, 1}, PRIM_INTER_CUBIC, PRIM_INTER_NEAREST},
        {3, 8, {0, 0, 3, 8}, PRIM_INTER_CUBIC, PRIM_INTER_LINEAR},
        {8, 3, {0, 0, 8, 3}, PRIM_INTER_CUBIC, PRIM_INTER_LINEAR},
        {4, 4, {0, 0, 4, 4}, PRIM_INTER_CUBIC, PRIM_INTER_CUBIC},
        {8, 8, {0, 0, 1, 1}, PRIM_INTER_LINEAR, PRIM_INTER_LINEAR}, // a 1x1 region stays linear
        {8, 8, {0, 0, 2, 2}, PRIM_INTER_CUBIC, PRIM_INTER_CUBIC},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(geometry(r.w, r.h, r.region, 16, 16, 2.0, 2.0, r.asked).interpolation, r.used)
            << r.w << "x" << r.h;
    }
}

// ---- Tables ----

struct Tables {
    // Owned by this fixture: built in the constructor and freed in the destructor, whether or not
    // the build succeeded.
    PrimResizeTables t;
    PrimStatus status;
    PrimResizeGeometry g;
    Tables(int32_t w, int32_t h, PrimRect region, double fx, double fy, PrimInterpolation inter,
           int32_t step, int32_t stride = 1, int32_t channels = 1,
           PrimDataKind kind = PRIM_DATA_8U) {
        // The 1000 x 1000 destination is larger than any size these tests reach, so the factor
        // alone sets the table lengths.
        g = geometry(w, h, region, 1000, 1000, fx, fy, inter);
        status = primResizeBuildTables(primResizeVariant_Sse2, g, w, h, region, step, stride,
                                       channels, kind, 0, &t);
    }
    ~Tables() { primResizeFreeTables(&t); }
    // Reads g.x.size entries through the raw pointer, so call it, like rows(), only after a
    // successful build.
    std::vector<int32_t> cols() const { return {t.colOffsets, t.colOffsets + g.x.size}; }
    std::vector<int32_t> rows() const { return {t.rowOffsets, t.rowOffsets + g.y.size}; }
    // Weights are stored behind void pointers and the caller picks the type. Linear on 8-bit data
    // uses Q14, where 16384 stands for 1.0; linear on floats and cubic, even on 8-bit data, use
    // float.
    const uint16_t* q14(const void* p) const { return static_cast<const uint16_t*>(p); }
    const float* f32(const void* p) const { return static_cast<const float*>(p); }
};

TEST(ResizeEntry, NearestTablesCopyTheChosenColumnTimesThePixelStride) {
    Tables x2(4, 3, {0, 0, 4, 3}, 2.0, 1.0, PRIM_INTER_NEAREST, 20, 3, 3);
    ASSERT_EQ(x2.status, PRIM_STS_OK);
    // Positions 0, 0.5, 1, ... 3.5 truncate to columns 0, 0, 1, 1, 2, 2, 3, 3, and each is
    // multiplied by the stride 3. Row offsets are multiplied by the step 20 instead.
    EXPECT_EQ(x2.cols(), (std::vector<int32_t>{0, 0, 3, 3, 6, 6, 9, 9}));
    EXPECT_EQ(x2.rows(), (std::vector<int32_t>{0, 20, 40}));
    // Nearest blends nothing, so it takes neither weights nor row buffers, and the unused pointers
    // must be null.
    EXPECT_EQ(x2.t.rowWeights, nullptr);
    EXPECT_EQ(x2.t.rowBuffer[0], nullptr);
    // x1.5 over 4 columns: 6 columns, step 3/5 from 0.5 -> 0.5, 1.1, 1.7, 2.3, 2.9, 3.5.
    Tables x15(4, 3, {0, 0, 4, 3}, 1.5, 1.0, PRIM_INTER_NEAREST, 4);
    // Positions are truncated, not rounded again: 1.7 stays in column 1 and 2.9 in column 2,
    // because the start of 0.5 already did the rounding.
    EXPECT_EQ(x15.cols(), (std::vector<int32_t>{0, 1, 1, 2, 2, 3}));
}

TEST(ResizeEntry, LinearTablesUseTheLastImageRowAndColumnAsTheLowerTap) {
    // 2x2 -> 3x3: positions 0, 0.5, 1; the last lands on the last image column.
    Tables t(2, 2, {0, 0, 2, 2}, 1.5, 1.5, PRIM_INTER_LINEAR, 10);
    ASSERT_EQ(t.status, PRIM_STS_OK);
    // Position 1 is the last column, which has no right neighbour. Its offset stays at 0 and the
    // full weight goes to the second tap, so the kernel can read two taps without leaving the
    // image.
    EXPECT_EQ(t.cols(), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(t.rows(), (std::vector<int32_t>{0, 0, 0}));
    const uint16_t* cw = t.q14(t.t.colWeights);
    // Columns store a pair of weights, left then right, that sums to 16384. Rows store just the
    // weight of the lower row, hence three entries below against six here.
    EXPECT_EQ(std::vector<uint16_t>(cw, cw + 6),
              (std::vector<uint16_t>{16384, 0, 8192, 8192, 0, 16384}));
    const uint16_t* rw = t.q14(t.t.rowWeights);
    EXPECT_EQ(std::vector<uint16_t>(rw, rw + 3), (std::vector<uint16_t>{0, 8192, 16384}));
    // A region ending before the image's last column blends with the column beyond it.
    Tables inner(8, 8, {2, 2, 3, 3}, 1.0, 1.0, PRIM_INTER_LINEAR, 8, 3, 3);
    // Offsets count from the region's corner, not the image's, so they start at 0 although the
    // region starts at column 2. The last one stays at 2 x 3 = 6 since image column 4 still has a
    // neighbour.
    EXPECT_EQ(inner.cols(), (std::vector<int32_t>{0, 3, 6}));
    EXPECT_EQ(inner.rows(), (std::vector<int32_t>{0, 8, 16}));
    // Factor 1 over 50 columns: the step 49 x (1/49) is one rounding below 1.0, so positions
    // fall just short of the integers; the lift before truncation still picks column j.
    Tables one(50, 2, {0, 0, 50, 2}, 1.0, 1.0, PRIM_INTER_LINEAR, 50);
    ASSERT_LT(one.g.x.step, 1.0);
    std::vector<int32_t> identity;
    for (int32_t j = 0; j < 49; ++j) {
        identity.push_back(j);
        EXPECT_EQ(one.q14(one.t.colWeights)[2 * j], 16384) << j;
    }
    // Column 49 is the last of the image, so it takes index 48 with the weight on its right tap.
    // That is why the loop stops at 48 and 48 appears twice.
    identity.push_back(48);
    EXPECT_EQ(one.cols(), identity);
    // Float weights: the fraction, and 1.0 on the last column.
    Tables f(2, 2, {0, 0, 2, 2}, 1.5, 1.5, PRIM_INTER_LINEAR, 2, 1, 1, PRIM_DATA_32F);
    const float* fw = f.f32(f.t.colWeights);
    EXPECT_EQ(std::vector<float>(fw, fw + 3), (std::vector<float>{0.0f, 0.5f, 1.0f}));
    // Linear keeps two buffered rows, in slots 0 and 1; the other slots belong to cubic and must
    // stay null.
    EXPECT_NE(f.t.rowBuffer[1], nullptr);
    EXPECT_EQ(f.t.rowBuffer[2], nullptr);
}

TEST(ResizeEntry, CubicTablesMoveTheIndexTapInsideTheImage) {
    // 5 columns -> 9: positions 0, 0.5, ..., 4.
    Tables t(5, 5, {0, 0, 5, 5}, 1.8, 1.8, PRIM_INTER_CUBIC, 5);
    ASSERT_EQ(t.status, PRIM_STS_OK);
    // The index is the second of four taps, so it must lie between 1 and 5 - 3 = 2 for index - 1
    // to index + 2 to stay in the image. The fraction makes up for the move: position 0 becomes
    // index 1 with -1, position 3.5 becomes index 2 with 1.5, and position 4 becomes index 2 with
    // 2.
    EXPECT_EQ(t.cols(), (std::vector<int32_t>{1, 1, 1, 1, 2, 2, 2, 2, 2}));
    const float* cf = t.f32(t.t.colWeights);
    EXPECT_EQ(std::vector<float>(cf, cf + 9),
              (std::vector<float>{-1.0f, -0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 1.0f, 1.5f, 2.0f}));
    EXPECT_EQ(t.rows(), (std::vector<int32_t>{5, 5, 5, 5, 10, 10, 10, 10, 10}));
    for (void* b : t.t.rowBuffer) {
        EXPECT_NE(b, nullptr);
    }
}

// ---- Wrappers and dispatch ----

std::vector<uint8_t> randomImage(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (auto& x : v) {
        // A linear congruential generator that wraps at 32 bits. The top byte is used because the
        // low bits of such a generator repeat after short periods; a fixed seed gives the same
        // image on every run.
        seed = seed * 1664525u + 1013904223u;
        x = uint8_t(seed >> 24);
    }
    return v;
}

TEST(ResizeEntry, DispatchedThreeChannelResizeGivesEachLevelsBuild) {
    // Both steps exceed the row length, so a mix-up of width and step would show. 37 x 1.65 =
    // 61.05 and 23 x 1.75 = 40.25 truncate to exactly the 61 x 40 destination.
    const int w = 37, h = 23, step = 3 * w + 5, dw = 61, dh = 40, dstep = 3 * dw + 3;
    std::vector<uint8_t> src = randomImage(size_t(step) * h, 11);
    std::vector<uint8_t> want(size_t(dstep) * dh, kSentinel);
    ASSERT_EQ(primResize8uC3_Sse2(src.data(), w, h, step, 0, 0, w, h, want.data(), dstep, dw, dh,
                                  1.65, 1.75, PRIM_INTER_LINEAR),
              PRIM_STS_OK);
    const std::pair<PrimCpuLevel, PrimResize8uC3Fn*> builds[] = {
        {PRIM_LEVEL_GENERIC, primResize8uC3_Generic},
        {PRIM_LEVEL_SSE, primResize8uC3_Sse},
        {PRIM_LEVEL_SSE2, primResize8uC3_Sse2},
        {PRIM_LEVEL_SSE3, primResize8uC3_Sse3}};
    for (const auto& [level, build] : builds) {
        std::vector<uint8_t> expected(want.size(), kSentinel);
        // The reference for a level is that level's own build, called by name, so the builds need
        // not agree with one another bit for bit.
        ASSERT_EQ(build(src.data(), w, h, step, 0, 0, w, h, expected.data(), dstep, dw, dh, 1.65,
                        1.75, PRIM_INTER_LINEAR),
                  PRIM_STS_OK);
        PrimLevelGuard guard(level);
        std::vector<uint8_t> got(want.size(), kSentinel);
        ASSERT_EQ(primResize8uC3(src.data(), w, h, step, 0, 0, w, h, got.data(), dstep, dw, dh,
                                 1.65, 1.75, PRIM_INTER_LINEAR),
                  PRIM_STS_OK);
        EXPECT_EQ(got, expected) << "level " << level;
    }
    // The wrapper is the main with pixel stride 3, three channels, no shift, scale mapping.
    std::vector<uint8_t> main(want.size(), kSentinel);
    ASSERT_EQ(primResizeImage_Sse2(src.data(), w, h, step, {0, 0, w, h}, main.data(), dstep, dw, dh,
                                   1.65, 1.75, 0.0, 0.0, 3, 3, PRIM_DATA_8U, 0, PRIM_INTER_LINEAR,
                                   PRIM_MAP_SCALE),
              PRIM_STS_OK);
    EXPECT_EQ(main, want);
}

TEST(ResizeEntry, AreaAverageNeverEnlarges) {
    uint8_t src[64] = {};
    uint8_t dst[64];
    std::memset(dst, kSentinel, sizeof dst);
    EXPECT_EQ(
        primResize8uC1_Sse2(src, 8, 8, 8, 0, 0, 8, 8, dst, 8, 8, 8, 1.5, 1.5, PRIM_INTER_SUPER),
        PRIM_STS_INTERPOLATION);
    // One enlarging axis is enough for the refusal, even while the other shrinks. The next call
    // repeats this through the dispatched three-channel wrapper, with y at factor 1.
    EXPECT_EQ(
        primResize8uC1_Sse2(src, 8, 8, 8, 0, 0, 8, 8, dst, 8, 8, 8, 0.5, 1.5, PRIM_INTER_SUPER),
        PRIM_STS_INTERPOLATION);
    EXPECT_EQ(primResize8uC3(src, 2, 2, 8, 0, 0, 2, 2, dst, 8, 4, 2, 2.0, 1.0, PRIM_INTER_SUPER),
              PRIM_STS_INTERPOLATION);
    for (uint8_t b : dst) {
        ASSERT_EQ(b, kSentinel);
    }
}

TEST(ResizeEntry, PlanarResizeUsesThreePlanesForThreeChannelsElseFour) {
    const int w = 6, h = 5;
    std::vector<std::vector<uint8_t>> in(4), out(4);
    for (int p = 0; p < 4; ++p) {
        in[p] = randomImage(w * h, 100 + p);
        out[p].assign(2 * w * 2 * h, kSentinel);
    }
    const void* from[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    void* to[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    // In planar mode the source and destination arguments are arrays of plane pointers, and the
    // pixel stride of 0, refused for an interleaved image, is accepted.
    ASSERT_EQ(primResizeImage_Sse2(from, w, h, w, {0, 0, w, h}, to, 2 * w, 2 * w, 2 * h, 2.0, 2.0,
                                   0.0, 0.0, 0, 3, PRIM_DATA_8U, 1, PRIM_INTER_LINEAR,
                                   PRIM_MAP_SCALE),
              PRIM_STS_OK);
    for (int p = 0; p < 4; ++p) {
        std::vector<uint8_t> single(out[p].size(), kSentinel);
        // A plane must come out exactly as a one-channel resize of that plane alone, which rules
        // out mixing between planes.
        primResize8uC1_Sse2(in[p].data(), w, h, w, 0, 0, w, h, single.data(), 2 * w, 2 * w, 2 * h,
                            2.0, 2.0, PRIM_INTER_LINEAR);
        if (p < 3) {
            EXPECT_EQ(out[p], single) << "plane " << p;
        } else {
            EXPECT_EQ(out[p], std::vector<uint8_t>(out[p].size(), kSentinel)) << "plane 3";
        }
    }
    // Any planar channel count other than 3 is expected to select four planes; with 1, the fourth
    // plane, still all marker bytes after the first call, must now change.
    ASSERT_EQ(primResizeImage_Sse2(from, w, h, w, {0, 0, w, h}, to, 2 * w, 2 * w, 2 * h, 2.0, 2.0,
                                   0.0, 0.0, 0, 1, PRIM_DATA_8U, 1, PRIM_INTER_LINEAR,
                                   PRIM_MAP_SCALE),
              PRIM_STS_OK);
    EXPECT_NE(out[3], std::vector<uint8_t>(out[3].size(), kSentinel));
}

// ---- Failed allocations ----

// Fails the k-th heap request for every k of a successful call: each must answer
// PRIM_STS_NO_MEMORY, leave the destination as it was and give back every block it took.
void sweepFailures(const Call& c, size_t dstBytes) {
    Buffers ok;
    size_t requests = 0;
    {
        PrimHeapRecorder heap;
        // The successful run only counts the requests, which sets how many failures to sweep.
        // ASSERT macros return from the enclosing function, so this helper has to be void.
        ASSERT_EQ(run(c, ok), PRIM_STS_OK);
        requests = heap.requests.size();
        ASSERT_EQ(heap.releases.size(), requests);
    }
    ASSERT_GT(requests, 0u);
    for (size_t k = 0; k < requests; ++k) {
        Buffers b;
        b.dst.assign(dstBytes, kSentinel);
        PrimHeapRecorder heap;
        // The index starts at 0 and a refused request is still recorded. With k = 2 the recorder
        // sees three requests, and the two blocks granted before the refusal must come back.
        heap.failRequest(long(k));
        EXPECT_EQ(run(c, b), PRIM_STS_NO_MEMORY) << "request " << k;
        EXPECT_TRUE(b.dstUntouched()) << "request " << k;
        EXPECT_EQ(heap.requests.size(), k + 1) << "stops at the first refusal";
        EXPECT_EQ(heap.releases.size(), k) << "request " << k;
    }
}

TEST(ResizeEntry, EveryFailedAllocationFreesWhatWasTaken) {
    sweepFailures(Call{}, 4096); // offsets, Q14 weights, two 16-bit row buffers
    sweepFailures(with([](Call& c) {
                      c.kind = PRIM_DATA_32F;
                      c.srcStep = 32;
                      c.dstStep = 64;
                  }),
                  4096);
}

TEST(ResizeEntry, CubicTablesFreeWhatWasTakenOnEveryFailure) {
    size_t requests = 0;
    {
        PrimHeapRecorder heap;
        Tables t(8, 8, {0, 0, 8, 8}, 2.0, 2.0, PRIM_INTER_CUBIC, 8);
        ASSERT_EQ(t.status, PRIM_STS_OK);
        requests = heap.requests.size();
    }
    EXPECT_EQ(requests, 8u); // two offset tables, two fraction tables, four row buffers
    for (size_t k = 0; k < requests; ++k) {
        PrimHeapRecorder heap;
        heap.failRequest(long(k));
        // Declared after the recorder, so the fixture is destroyed first and its own frees still
        // happen under the recorder.
        Tables t(8, 8, {0, 0, 8, 8}, 2.0, 2.0, PRIM_INTER_CUBIC, 8);
        EXPECT_EQ(t.status, PRIM_STS_NO_MEMORY);
        // The fixture's destructor frees the tables again after a failed build, so the build must
        // have nulled what it already released. The release count below is taken before that
        // destructor runs.
        EXPECT_EQ(t.t.rowOffsets, nullptr);
        EXPECT_EQ(heap.releases.size(), k) << "request " << k;
    }
}

TEST(ResizeEntry, BlocksAreReleasedInTheMainsOrder) {
    PrimHeapRecorder heap;
    Buffers b;
    ASSERT_EQ(run(Call{}, b), PRIM_STS_OK);
    ASSERT_EQ(heap.requests.size(), 6u);
    ASSERT_EQ(heap.releases.size(), 6u);
    // Taken: row offsets, column offsets, row weights, column weights, buffer 1, buffer 2.
    // Released: offsets, buffers 1 and 2, then the weights.
    const size_t order[] = {0, 1, 4, 5, 2, 3};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(heap.releases[i].block, heap.requests[order[i]].result) << i;
    }
}

} // namespace
