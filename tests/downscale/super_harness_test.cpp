// Harness entries of the area-average downscale: the SSE2, SSE3 and SSE entries against the
// generic one, the SSE2 and SSE3 column sums and the SSE accumulate loops against the generic
// accumulate loops, and fixtures pinning where they differ.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "downscale/super.h"
#include "tests/downscale/super_support.h"
#include "tests/kernels/harness.h"

namespace {

using harness::Guarded;
using harness::Pattern;

// Upper end of the random samples. Integers use their full range so that sums meet their largest
// values; floats stop at 1000, which also sets the scale of the float tolerance in compareEntry.
template <typename T> T patternMax() {
    return std::is_floating_point_v<T> ? T(1000) : std::numeric_limits<T>::max();
}

// Tests the inverse of the factor as computed in double. 1.0 / 3 is not exact, but its inverse
// rounds back to 3 and counts as whole; 0.37 gives about 2.7 and does not.
bool whole(double f) {
    const double s = 1.0 / f;
    return s == std::trunc(s);
}

// Source sizes a call draws from.
struct Sizes {
    int32_t minWidth, maxWidth, maxHeight;
};
constexpr Sizes kSmall{1, 45, 20};

// One call of both builds on the same picture; 8U/16U with both scales whole must agree bit for
// bit, everything else within the stated difference (single against double horizontal sums,
// the SSE2 one-channel float column sum's leftover columns).
template <typename T>
void compareEntry(harness::Check<PrimResizeSuperFn>& c, Pattern p, int32_t channels, int32_t stride,
                  double fx, double fy, Sizes sizes = kSmall) {
    const int32_t sw = int32_t(c.rng().range(sizes.minWidth, sizes.maxWidth));
    const int32_t sh = int32_t(c.rng().range(1, sizes.maxHeight));
    // Up to three samples of padding per row. The padding is counted in samples before the
    // multiplication, so the byte step stays a multiple of sizeof(T) and the division below is
    // exact.
    const int32_t step = int32_t((sw * stride + c.rng().range(0, 3)) * sizeof(T));
    std::vector<T> src(std::size_t(step / sizeof(T)) * sh);
    harness::fill(c.rng(), src.data(), src.size(), T(0), patternMax<T>(), p);
    // The small addend keeps a product that lands just under a whole number from losing a pixel. A
    // source smaller than one box still gives one pixel: a width of 4 at 0.1 truncates to 0 and is
    // raised to 1.
    const int32_t w = std::max(1, int(sw * fx + 1e-7)), h = std::max(1, int(sh * fy + 1e-7));
    const int32_t dstStep = int32_t(w * stride * sizeof(T));
    // The destination rows have no padding, so a write past the end of the last row falls straight
    // into the guard band.
    Guarded<T> want(std::size_t(w) * stride * h), got(std::size_t(w) * stride * h);
    const PrimRect r{0, 0, sw, sh};
    const PrimStatus s0 = c.ref()(src.data(), sw, sh, step, r, want.data(), dstStep, w, h, fx, fy,
                                  stride, channels, supertest::kindOf<T>(), 0);
    const PrimStatus s1 = c.build()(src.data(), sw, sh, step, r, got.data(), dstStep, w, h, fx, fy,
                                    stride, channels, supertest::kindOf<T>(), 0);
    const std::string size = harness::dims(sw, sh) + "_C" + std::to_string(channels) + "s" +
                             std::to_string(stride) + "_" + std::to_string(fx) + "x" +
                             std::to_string(fy);
    c.expectEqual(size, s0, s1);
    // With whole boxes each integer sample counts fully in a single box, so the sums are exact and
    // leave no room for a difference. Fractional boxes weight their edge samples, and there the
    // rounding of the builds may part.
    if (std::is_integral_v<T> && whole(fx) && whole(fy)) {
        c.expectSame(size, want, got);
        return;
    }
    // This path does not go through expectSame, so it has to look at the guard bands itself.
    c.expect(want.guardsIntact() && got.guardsIntact(), size, "guard band overwritten");
    // Integers may be off by one, as when two nearly equal means fall on either side of a rounding
    // point. Floats may differ by 1e-5 * 1000 = 0.01.
    const double tolerance = std::is_integral_v<T> ? 1.0 : 1e-5 * double(patternMax<T>());
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (!c.expect(std::fabs(double(want[i]) - double(got[i])) <= tolerance, size,
                      "element " + std::to_string(i) + " differs by more than stated")) {
            // Stops at the first bad element, so one wrong picture does not produce a report for
            // each of its pixels.
            return;
        }
    }
}

// Runs every pair of factors with every layout and sample type: 8 * 8 * 5 * 3 = 960 calls for each
// pattern. The pairs put whole and fractional boxes on either axis independently.
void checkEntry(harness::Check<PrimResizeSuperFn>& c) {
    const double factors[] = {1.0, 0.5, 1.0 / 3, 0.25, 0.4, 0.37, 0.7, 0.1};
    const std::pair<int32_t, int32_t> layouts[] = {{1, 1}, {3, 3}, {3, 4}, {3, 5}, {4, 4}};
    for (Pattern p : harness::kPatterns) {
        for (double fx : factors) {
            for (double fy : factors) {
                for (auto [channels, stride] : layouts) {
                    compareEntry<uint8_t>(c, p, channels, stride, fx, fy);
                    compareEntry<uint16_t>(c, p, channels, stride, fx, fy);
                    compareEntry<float>(c, p, channels, stride, fx, fy);
                }
            }
        }
    }
    // Rows of more than 512 boxes, which the vector builds lay out in runs of 512: the column
    // walk goes on from one run into the next, the last run partly filled.
    for (double fx : {0.5, 0.37, 0.7}) {
        // The lower width still yields 513 boxes, one more than a run: at 0.5 it is 1027 columns,
        // and 513.5 truncates to 513. The upper one yields up to 1300, which is two full runs and
        // 276 boxes of a third. Three rows at most keep these wide pictures cheap.
        const Sizes wide{int32_t(513 / fx) + 1, int32_t(1300 / fx), 3};
        for (auto [channels, stride] : layouts) {
            compareEntry<uint8_t>(c, Pattern::Random, channels, stride, fx, 0.5, wide);
            compareEntry<uint16_t>(c, Pattern::Extremes, channels, stride, fx, 1.0, wide);
            compareEntry<float>(c, Pattern::Random, channels, stride, fx, 1.0 / 3, wide);
        }
    }
}

// The generic entry is the reference, and each listed build is compared with it by checkEntry. A
// new build of the entry joins the comparison by being added to this list.
harness::Slot<PrimResizeSuperFn> entry("primResizeSuper", primResizeSuper_Generic,
                                       {{"sse", harness::Isa::Sse, -1, primResizeSuper_Sse},
                                        {"sse2", harness::Isa::Sse2, -1, primResizeSuper_Sse2},
                                        {"sse3", harness::Isa::Sse3, -1, primResizeSuper_Sse3}},
                                       checkEntry);

// Row loops: the column sums store what the accumulate loops add to zeroed cells; the SSE
// accumulate loops add onto cells that already hold values, as the generic ones do. Cells a
// three-channel pixel does not use hold a marker that both must keep.
template <typename T, typename Cell, typename Fn>
void checkRows(harness::Check<Fn>& c, int32_t channels, bool leftoverInDouble) {
    // Row counts include a single row, where nothing is added up, and odd counts, which a loop
    // taking rows in pairs would have to finish separately.
    const int32_t heights[] = {1, 2, 3, 7, 16};
    for (Pattern p : harness::kPatterns) {
        // Widths up to 41 give no, one or two blocks of 16 columns with every possible remainder
        // from 0 to 15.
        for (int32_t width = 1; width <= 41; ++width) {
            for (int32_t rows : heights) {
                // Only the three-channel loops take a stride, so only they are run with unused
                // cells between pixels. The others are packed.
                for (int32_t stride : channels == 3 ? std::vector<int32_t>{3, 4, 5}
                                                    : std::vector<int32_t>{channels}) {
                    // One extra sample per row keeps the rows from being contiguous, so a loop
                    // that ignored the step would add the wrong samples.
                    const int32_t step = int32_t((width * stride + 1) * sizeof(T));
                    std::vector<T> src(std::size_t(step / sizeof(T)) * rows);
                    harness::fill(c.rng(), src.data(), src.size(), T(0), patternMax<T>(), p);
                    Guarded<Cell> want(std::size_t(width) * stride), got(want.size());
                    const bool accumulates = c.isa() == "sse";
                    for (std::size_t i = 0; i < want.size(); ++i) {
                        // Starting values go up to 2^20, which float also holds exactly, so a
                        // float cell begins with the same value as an integer one would. The
                        // column sums need zero here because the reference adds to what it finds.
                        const Cell start = accumulates ? Cell(c.rng().range(1, 1 << 20)) : Cell(0);
                        // A cell is unused when its place within the pixel is at or past the
                        // channel count: with stride 5 and three channels, places 3 and 4 hold 77.
                        // Both buffers get the same contents, so the whole arrays can be compared
                        // afterwards.
                        want[i] = got[i] = int32_t(i % stride) < channels ? start : Cell(77);
                    }
                    // The three-channel function types take the stride as an extra argument. The
                    // choice must be made at compile time, because the call with the wrong number
                    // of arguments would not compile for the other types.
                    if constexpr (std::is_same_v<Fn, PrimSuperRows8uC3Fn> ||
                                  std::is_same_v<Fn, PrimSuperRows16uC3Fn> ||
                                  std::is_same_v<Fn, PrimSuperRows32fC3Fn>) {
                        c.ref()(src.data(), step, width, rows, want.data(), stride);
                        c.build()(src.data(), step, width, rows, got.data(), stride);
                    } else {
                        c.ref()(src.data(), step, width, rows, want.data());
                        c.build()(src.data(), step, width, rows, got.data());
                    }
                    const std::string size =
                        harness::dims(width, rows) + "s" + std::to_string(stride);
                    // In these cases float sums must match to the bit as well, which holds only if
                    // both loops add the rows in the same order and precision.
                    if (!leftoverInDouble || accumulates) {
                        c.expectSame(size, want, got);
                        continue;
                    }
                    // Columns after the last block of 16: a double sum rounded once.
                    const int32_t blocked = width / 16 * 16;
                    for (int32_t col = 0; col < width; ++col) {
                        // The reference rounds to float after every row, so it cannot supply the
                        // expected value for a leftover column. The sum is rebuilt here in double
                        // and rounded to the cell type at the end.
                        double sum = 0.0;
                        for (int32_t r = 0; r < rows; ++r) {
                            sum += double(src[std::size_t(r) * (step / sizeof(T)) + col]);
                        }
                        const Cell expected = col < blocked ? want[col] : Cell(sum);
                        c.expectEqual(size, expected, got[std::size_t(col)]);
                    }
                    c.expect(got.guardsIntact(), size, "guard band overwritten");
                }
            }
        }
    }
    // 16-bit samples of 65535 over 65538 rows pass 2^32: both loops keep the exact sum.
    if constexpr (std::is_same_v<Fn, PrimSuperRows16uFn>) {
        // The four-channel slot uses the same function type, so the type test alone does not keep
        // it out.
        if (channels == 1) {
            // 65535 * 65537 is exactly 2^32 - 1, the most 32 bits can hold, so 65538 is the first
            // row count that passes it, with a sum of 4295032830.
            const int32_t rows = 65538, width = 9;
            std::vector<T> src(std::size_t(width) * rows, 65535);
            Guarded<Cell> want(width), got(width);
            c.ref()(src.data(), width * 2, width, rows, want.data());
            c.build()(src.data(), width * 2, width, rows, got.data());
            c.expectSame("9x65538", want, got);
            // Matching each other is not enough, since two loops that wrapped at 32 bits would
            // still agree. The sum is therefore also compared with the product worked out in 64
            // bits.
            c.expectEqual("9x65538", uint64_t(65535) * rows, uint64_t(got[0]));
        }
    }
}

// Defines a slot named after its reference function. The channel count and the leftover flag are
// pasted into the lambda as literals, so it needs no captures.
#define PRIM_SUPER_ROWS_SLOT(name, Fn, T, Cell, channels, leftover, ref, sse2, sse3)               \
    harness::Slot<Fn> name(                                                                        \
        #ref, ref,                                                                                 \
        {{"sse2", harness::Isa::Sse2, -1, sse2}, {"sse3", harness::Isa::Sse3, -1, sse3}},          \
        [](harness::Check<Fn>& c) { checkRows<T, Cell>(c, channels, leftover); })
// The three- and four-channel loops have an SSE accumulate build besides the column sums.
#define PRIM_SUPER_ROWS_SLOT_SSE(name, Fn, T, Cell, channels, ref, sse, sse2, sse3)                \
    harness::Slot<Fn> name(#ref, ref,                                                              \
                           {{"sse", harness::Isa::Sse, -1, sse},                                   \
                            {"sse2", harness::Isa::Sse2, -1, sse2},                                \
                            {"sse3", harness::Isa::Sse3, -1, sse3}},                               \
                           [](harness::Check<Fn>& c) { checkRows<T, Cell>(c, channels, false); })

PRIM_SUPER_ROWS_SLOT(rows8uC1, PrimSuperRows8uFn, uint8_t, uint64_t, 1, false,
                     primResizeSuperAddRows8uC1, primResizeSuperColSum8uC1_Sse2,
                     primResizeSuperColSum8uC1_Sse3);
PRIM_SUPER_ROWS_SLOT(rows16uC1, PrimSuperRows16uFn, uint16_t, uint64_t, 1, false,
                     primResizeSuperAddRows16uC1, primResizeSuperColSum16uC1_Sse2,
                     primResizeSuperColSum16uC1_Sse3);
// The only slot with the leftover flag set: one-channel float is where the column sums and the
// reference differ in precision.
PRIM_SUPER_ROWS_SLOT(rows32fC1, PrimSuperRows32fFn, float, float, 1, true,
                     primResizeSuperAddRows32fC1, primResizeSuperColSum32fC1_Sse2,
                     primResizeSuperColSum32fC1_Sse3);
PRIM_SUPER_ROWS_SLOT_SSE(rows8uC3, PrimSuperRows8uC3Fn, uint8_t, uint64_t, 3,
                         primResizeSuperAddRows8uC3_Generic, primResizeSuperAddRows8uC3_Sse,
                         primResizeSuperColSum8uC3_Sse2, primResizeSuperColSum8uC3_Sse3);
PRIM_SUPER_ROWS_SLOT_SSE(rows16uC3, PrimSuperRows16uC3Fn, uint16_t, uint64_t, 3,
                         primResizeSuperAddRows16uC3_Generic, primResizeSuperAddRows16uC3_Sse,
                         primResizeSuperColSum16uC3_Sse2, primResizeSuperColSum16uC3_Sse3);
PRIM_SUPER_ROWS_SLOT_SSE(rows32fC3, PrimSuperRows32fC3Fn, float, float, 3,
                         primResizeSuperAddRows32fC3_Generic, primResizeSuperAddRows32fC3_Sse,
                         primResizeSuperColSum32fC3_Sse2, primResizeSuperColSum32fC3_Sse3);
// Four-channel loops share the function type of the one-channel ones, as neither takes a stride.
// The channel count given here is what tells checkRows how many cells a pixel has.
PRIM_SUPER_ROWS_SLOT_SSE(rows8uC4, PrimSuperRows8uFn, uint8_t, uint64_t, 4,
                         primResizeSuperAddRows8uC4_Generic, primResizeSuperAddRows8uC4_Sse,
                         primResizeSuperColSum8uC4_Sse2, primResizeSuperColSum8uC4_Sse3);
PRIM_SUPER_ROWS_SLOT_SSE(rows16uC4, PrimSuperRows16uFn, uint16_t, uint64_t, 4,
                         primResizeSuperAddRows16uC4_Generic, primResizeSuperAddRows16uC4_Sse,
                         primResizeSuperColSum16uC4_Sse2, primResizeSuperColSum16uC4_Sse3);
PRIM_SUPER_ROWS_SLOT_SSE(rows32fC4, PrimSuperRows32fFn, float, float, 4,
                         primResizeSuperAddRows32fC4_Generic, primResizeSuperAddRows32fC4_Sse,
                         primResizeSuperColSum32f_Sse2, primResizeSuperColSum32f_Sse3);

// One float box over cells 16777216, 1, 1, 0: the generic double sum keeps 16777218, the SSE2
// single-precision sum loses both ones (16777216 + 1 rounds to even).
TEST(SuperKernels, FloatBoxSumIsDoubleInGenericAndSingleInSse2) {
    // From 2^24 upwards neighbouring floats are 2 apart, so 2^24 + 1 is a tie that rounds back to
    // 2^24, and the second 1 is lost the same way. The order matters: adding the ones together
    // first would give 2, which survives.
    const float row[4] = {16777216.0f, 1.0f, 1.0f, 0.0f};
    alignas(32) float work[4];
    float out = -1.0f;
    primResizeSuper32fC1Block_Generic(row, &out, 16, 4, 4, 1, 1, 4.0, 1.0, 0.25, PRIM_SUPER_WHOLE,
                                      1, work);
    // The quarter of the double sum is 4194304.5, which float can still hold, so the half is
    // visible after the division. The single-precision kernels give 4194304.
    EXPECT_EQ(out, 16777218.0f / 4);
    for (auto* kernel : {primResizeSuper32fC1Block_Sse2, primResizeSuper32fC1Block_Sse3,
                         primResizeSuper32fC1Block_Sse}) {
        // Resetting the output keeps a kernel that writes nothing from passing on the result of
        // the one before it.
        out = -1.0f;
        kernel(row, &out, 16, 4, 4, 1, 1, 4.0, 1.0, 0.25, PRIM_SUPER_WHOLE, 1, work);
        EXPECT_EQ(out, 16777216.0f / 4);
    }
}

// A column after the last block of 16: the SSE2 and SSE3 column sums add its rows in double.
TEST(SuperKernels, LeftoverFloatColumnSumIsDoubleInSse2) {
    // One block of 16 columns plus a single leftover, column 16.
    const int32_t width = 17;
    std::vector<float> src(width * 3, 0.0f);
    // Columns 0 and 16 get the same three values, so any difference between their sums comes from
    // the position of the column alone.
    for (int32_t col : {0, 16}) {
        src[col] = 16777216.0f;
        src[width + col] = 1.0f;
        src[2 * width + col] = 1.0f;
    }
    // Only the generic buffer is zeroed, because its loop adds to the cells, while the column sums
    // store their result over whatever is there.
    alignas(32) float sse2[32], sse3[32], generic[32] = {};
    primResizeSuperColSum32fC1_Sse2(src.data(), width * 4, width, 3, sse2);
    primResizeSuperColSum32fC1_Sse3(src.data(), width * 4, width, 3, sse3);
    primResizeSuperAddRows32fC1(src.data(), width * 4, width, 3, generic);
    // The generic loop rounds after each row and loses both ones in either column, so it makes no
    // difference between block and leftover.
    EXPECT_EQ(generic[0], 16777216.0f);
    EXPECT_EQ(generic[16], 16777216.0f);
    for (const float* sums : {sse2, sse3}) {
        EXPECT_EQ(sums[0], 16777216.0f);
        EXPECT_EQ(sums[16], 16777218.0f);
    }
}

} // namespace
