// Prediction, block arithmetic, variance and decimation kernels against brute-force references:
// the half-sample and combined predictions of ISO/IEC 13818-2 (7.6.4, 7.6.7), and the stated
// formulas of each build, through every table slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kernels/predict.h"
#include "tests/kernels/harness.h"

namespace {

constexpr int kSlots = 5; // table slots 0..4; 1 and 3 are the ones selected

// A plane with a margin on every side, so predictions may read outside the block.
class Plane {
  public:
    // The row step is three bytes wider than the padded width, so a kernel that confuses width
    // with step lands on the wrong samples. The vector zero-fills the pixels, and the block-shape
    // test counts on that. Planes built with equal arguments get equal steps, which lets one step
    // argument serve both the reference and the destination.
    Plane(int width, int height, int margin = 20)
        : width_(width), height_(height), margin_(margin), step_(width + 2 * margin + 3),
          pix_(std::size_t(step_) * (height + 2 * margin)) {}

    // Negative coordinates down to -margin are valid, and the cast to ptrdiff_t keeps the offset
    // arithmetic signed. There is no bounds check: the caller must keep every tap and every write
    // inside the margin.
    uint8_t* at(int x, int y) {
        return pix_.data() + std::ptrdiff_t(y + margin_) * step_ + x + margin_;
    }
    int get(int x, int y) { return *at(x, y); }
    int step() const { return step_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Exposes the whole buffer, margins and row padding included. Comparing two of these vectors
    // therefore also catches a write outside the predicted block.
    std::vector<uint8_t>& pixels() { return pix_; }

    void randomize(std::mt19937& rng) {
        std::uniform_int_distribution<int> d(0, 255);
        for (uint8_t& p : pix_) {
            p = uint8_t(d(rng));
        }
    }

  private:
    int width_, height_, margin_, step_;
    std::vector<uint8_t> pix_;
};

// C++ division truncates toward zero, but a sample position must round down. For example -1 gives
// -1, -2 gives -1 and -3 gives -2, where a plain v / 2 would give 0, -1 and -1.
int floorHalf(int v) {
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

// The sample at half-sample position (hx, hy) of ref (units of half samples), ISO/IEC 13818-2
// 7.6.4: the mean of the two or four neighbours, rounded half up.
int halfSample(Plane& ref, int hx, int hy) {
    const int x = floorHalf(hx), y = floorHalf(hy);
    // Since x and y were rounded down, the remainder is 0 or 1 even for negative positions. With
    // hx = -1, x is -1 and fx is true, so the sample lies halfway between columns -1 and 0.
    const bool fx = hx != 2 * x, fy = hy != 2 * y;
    if (fx && fy) {
        // All four taps are summed before the single division. Averaging two pair averages would
        // round up twice: taps 0, 0, 0, 1 give 3 / 4 = 0 here, but 1 that way.
        return (ref.get(x, y) + ref.get(x + 1, y) + ref.get(x, y + 1) + ref.get(x + 1, y + 1) + 2) /
               4;
    }
    if (fx) {
        return (ref.get(x, y) + ref.get(x + 1, y) + 1) / 2;
    }
    if (fy) {
        return (ref.get(x, y) + ref.get(x, y + 1) + 1) / 2;
    }
    return ref.get(x, y);
}

// Combination of a forward and a backward prediction (7.6.7).
int combine(int p1, int p2) {
    // A tie goes up: 10 and 11 give 22 / 2 = 11. The order of rounding matters, so p1 and p2 must
    // already be rounded predictions and not raw sums.
    return (p1 + p2 + 1) / 2;
}

// Half flags of a mode argument: only 0, 4 and 8 are not diagonal.
void modeFlags(PrimHalfPelMode mode, int& fx, int& fy) {
    // Each flag is also set for any mode outside the named values, so such a mode counts as
    // diagonal. Callers add the flags to doubled coordinates, which makes halfSample choose one,
    // two or four taps.
    fx = mode == PRIM_HP_HORZ || (mode != PRIM_HP_FULL && mode != PRIM_HP_VERT) ? 1 : 0;
    fy = mode == PRIM_HP_VERT || (mode != PRIM_HP_FULL && mode != PRIM_HP_HORZ) ? 1 : 0;
}

// One directly callable predictor with the block size it handles. When average is set, the
// expected value mixes the prediction with what the destination held before the call.
struct PredictCase {
    const char* name;
    KernPredictFn* fn;
    int size;
    bool average;
};

const PredictCase kPredictCases[] = {
    {"kernPredict8x8", kernPredict8x8, 8, false},
    {"kernPredict16x16", kernPredict16x16, 16, false},
    {"kernPredictAvg8x8_Mmx", kernPredictAvg8x8_Mmx, 8, true},
    {"kernPredictAvg16x16_Mmx", kernPredictAvg16x16_Mmx, 16, true},
    {"kernPredictAvg8x8_Generic", kernPredictAvg8x8_Generic, 8, true},
    {"kernPredictAvg16x16_Generic", kernPredictAvg16x16_Generic, 16, true},
};

TEST(Predict, EveryModeMatchesTheHalfSampleFormulas) {
    std::mt19937 rng(7);
    // The values after 12 are not regular modes. They pin down that a predictor falls back to the
    // diagonal case for them, in agreement with modeFlags, instead of leaving the block untouched.
    const PrimHalfPelMode modes[] = {0, 4, 8, 12, 1, 2, 3, 13, 16, -1};
    for (int level = 0; level < kSlots; ++level) {
        KernLevelGuard guard(level);
        for (const PredictCase& pc : kPredictCases) {
            for (PrimHalfPelMode mode : modes) {
                Plane ref(40, 40), dst(40, 40);
                ref.randomize(rng);
                dst.randomize(rng);
                // The averaging predictors read the destination, so its contents must be saved
                // before the call. The expected plane starts from this copy, which also holds the
                // surroundings that have to stay unchanged.
                const std::vector<uint8_t> before = dst.pixels();
                // The upper bound leaves room for the extra column and row that half-sample taps
                // read. For size 16 the start is at most 23, so the last tap is at 39, still
                // inside the 40-sample plane.
                std::uniform_int_distribution<int> pos(0, 40 - pc.size - 1);
                const int x0 = pos(rng), y0 = pos(rng);
                pc.fn(ref.at(x0, y0), dst.at(x0, y0), ref.step(), mode);

                int fx, fy;
                modeFlags(mode, fx, fy);
                Plane expect(40, 40);
                expect.pixels() = before;
                for (int y = 0; y < pc.size; ++y) {
                    for (int x = 0; x < pc.size; ++x) {
                        int p = halfSample(ref, 2 * (x0 + x) + fx, 2 * (y0 + y) + fy);
                        if (pc.average) {
                            p = combine(*expect.at(x0 + x, y0 + y), p);
                        }
                        *expect.at(x0 + x, y0 + y) = uint8_t(p);
                    }
                }
                // The comparison covers the entire buffer, and ASSERT stops at the first failing
                // combination instead of reporting every later one.
                ASSERT_EQ(expect.pixels(), dst.pixels())
                    << pc.name << " slot " << level << " mode " << mode;
            }
        }
    }
}

TEST(Predict, GenericPredictorsTakeAnyBlockShape) {
    // The 5 x 3 block matches neither fixed size, so width and height cannot be swapped or rounded
    // up to 8 unnoticed. The plain destination starts at zero and the averaged one with random
    // samples, which gives both a known value outside the block.
    std::mt19937 rng(11);
    for (PrimHalfPelMode mode : {0, 4, 8, 12}) {
        Plane ref(24, 24), plain(24, 24), avg(24, 24);
        ref.randomize(rng);
        avg.randomize(rng);
        const std::vector<uint8_t> before = avg.pixels();
        kernPredictBlock_Generic(ref.at(2, 3), plain.at(2, 3), ref.step(), 5, 3, mode);
        kernPredictAvgBlock_Generic(ref.at(2, 3), avg.at(2, 3), ref.step(), 5, 3, mode);
        int fx, fy;
        modeFlags(mode, fx, fy);
        Plane old(24, 24);
        old.pixels() = before;
        // The loops run one sample before the block and two past it on both axes. Those border
        // positions must still hold 0 in plain and the old sample in avg, so a predictor that
        // writes too far fails here.
        for (int y = -1; y <= 4; ++y) {
            for (int x = -1; x <= 6; ++x) {
                const bool inside = x >= 0 && x < 5 && y >= 0 && y < 3;
                const int p = halfSample(ref, 2 * (2 + x) + fx, 2 * (3 + y) + fy);
                EXPECT_EQ(plain.get(2 + x, 3 + y), inside ? p : 0) << mode << " " << x << "," << y;
                const int was = old.get(2 + x, 3 + y);
                EXPECT_EQ(avg.get(2 + x, 3 + y), inside ? combine(was, p) : was);
            }
        }
    }
}

// The rounding cases that a truncating or twice-rounding build gets wrong.
TEST(Predict, RoundingCases) {
    // A zero dst does double duty: it is the destination's starting value and it selects the plain
    // predictor. An averaging case therefore needs a nonzero dst.
    struct Case {
        PrimHalfPelMode mode;
        uint8_t r00, r10, r01, r11; // reference samples (x, y)
        uint8_t dst;                // 0: plain prediction
        uint8_t want;
    };
    const Case cases[] = {
        {PRIM_HP_FULL, 11, 0, 0, 0, 10, 11}, // average rounds up
        {PRIM_HP_VERT, 11, 0, 11, 0, 10, 11},
        {PRIM_HP_BOTH, 0, 0, 0, 1, 0, 0}, // one rounding of four taps, not two of two
        {PRIM_HP_BOTH, 0, 1, 1, 1, 0, 1}, // (3 + 2) >> 2
        {PRIM_HP_HORZ, 254, 255, 0, 0, 0, 255},
    };
    // Worked through: full-sample 11 averaged with 10 is 22 / 2 = 11. The diagonal case with a
    // lone 1 is (1 + 2) >> 2 = 0, though pairwise rounding would return 1. The horizontal pair 254
    // and 255 gives 510 / 2 = 255, and the sum must not overflow a byte on the way.
    for (const Case& c : cases) {
        for (int size : {8, 16}) {
            Plane ref(17, 17, 1), dst(16, 16, 1);
            // The four samples repeat with period two in both directions, so every even position
            // sees the same taps r00, r10, r01 and r11. Running up to and including size fills the
            // extra row and column that the last taps need.
            for (int y = 0; y <= size; y += 2) {
                for (int x = 0; x <= size; x += 2) {
                    *ref.at(x, y) = c.r00;
                    *ref.at(x + 1, y) = c.r10;
                    *ref.at(x, y + 1) = c.r01;
                    *ref.at(x + 1, y + 1) = c.r11;
                }
            }
            std::fill(dst.pixels().begin(), dst.pixels().end(), c.dst);
            if (c.dst == 0) {
                (size == 8 ? kernPredict8x8 : kernPredict16x16)(ref.at(0, 0), dst.at(0, 0),
                                                                ref.step(), c.mode);
            } else {
                (size == 8 ? kernPredictAvg8x8_Mmx : kernPredictAvg16x16_Mmx)(
                    ref.at(0, 0), dst.at(0, 0), ref.step(), c.mode);
            }
            EXPECT_EQ(dst.get(0, 0), c.want) << "mode " << c.mode << " size " << size;
            EXPECT_EQ(dst.get(size - 2, size - 2), c.want) << "mode " << c.mode;
        }
    }
}

// kernPredictBlock with the encoder's call pattern: luminance with the forward vector, then the
// backward one averaged in; chrominance with halved step, size and position and vectors halved
// toward zero.
TEST(Predict, PredictBlockFollowsTheMotionVector) {
    std::mt19937 rng(13);
    constexpr int kW = 96, kH = 64, kMargin = 20;
    // Vectors are in half samples, so 31 means 15.5 samples. The farthest tap lies 16 samples
    // outside the block position, which the margin of 20 covers even for blocks at the picture
    // edge.
    std::uniform_int_distribution<int> mv(-31, 31);
    struct Vec {
        int x, y;
    };
    // The fixed pairs come first so that small odd and negative components are always tried. A
    // component of -1 is the telling one: it is a half-sample step in luminance but halves to 0 in
    // chrominance.
    std::vector<std::pair<Vec, Vec>> vectors = {{{-1, 0}, {3, 0}},
                                                {{0, -1}, {0, 3}},
                                                {{-1, -1}, {-3, 5}},
                                                {{-31, 31}, {31, -31}},
                                                {{0, 0}, {1, 1}}};
    for (int i = 0; i < 60; ++i) {
        vectors.push_back({{mv(rng), mv(rng)}, {mv(rng), mv(rng)}});
    }
    // Only these two levels are run here, each over the full list of vectors and both plane kinds.
    // The guard lives for one pass of the loop, so both predictions of a pair run at the same
    // level.
    for (int level : {KERN_LEVEL_SSE2, KERN_LEVEL_MMX}) {
        KernLevelGuard guard(level);
        for (const auto& [fwd, bwd] : vectors) {
            for (bool chroma : {false, true}) {
                const int w = chroma ? kW / 2 : kW, h = chroma ? kH / 2 : kH;
                const int size = chroma ? 8 : 16;
                Plane ref1(w, h, kMargin), ref2(w, h, kMargin), dst(w, h, kMargin);
                ref1.randomize(rng);
                ref2.randomize(rng);
                dst.randomize(rng);
                Plane expect(w, h, kMargin);
                expect.pixels() = dst.pixels();
                // Luminance block position; the chrominance call shifts it.
                const int lx = 16 * std::uniform_int_distribution<int>(0, kW / 16 - 1)(rng);
                // Positions are multiples of 16 that keep the luminance block inside the picture:
                // at most 80 across and 48 down. Halved for chrominance they become at most 40 and
                // 24, where an 8 x 8 block still fits the 48 x 32 plane.
                const int ly = 16 * std::uniform_int_distribution<int>(0, kH / 16 - 1)(rng);
                const int x = chroma ? lx >> 1 : lx, y = chroma ? ly >> 1 : ly;
                // Integer division truncates toward zero, so -1 becomes 0 and -3 becomes -1. An
                // arithmetic right shift would give -1 and -2 and move the chrominance block by a
                // half sample.
                const Vec f = chroma ? Vec{fwd.x / 2, fwd.y / 2} : fwd;
                const Vec b = chroma ? Vec{bwd.x / 2, bwd.y / 2} : bwd;
                // Planes share one layout, so the plane origin and step serve all three.
                kernPredictBlock(ref1.at(0, 0), dst.at(0, 0), dst.step(), size, 0, x, y, f.x, f.y,
                                 0);
                // This call has to come second. Its last argument asks for averaging, so it mixes
                // with the forward prediction that the first call has just stored.
                kernPredictBlock(ref2.at(0, 0), dst.at(0, 0), dst.step(), size, 0, x, y, b.x, b.y,
                                 1);
                // The expectation is built from the two references alone. The random samples dst
                // started with must not show inside the block, because the first call replaces
                // them before the second averages.
                for (int j = 0; j < size; ++j) {
                    for (int i = 0; i < size; ++i) {
                        const int p1 = halfSample(ref1, 2 * (x + i) + f.x, 2 * (y + j) + f.y);
                        const int p2 = halfSample(ref2, 2 * (x + i) + b.x, 2 * (y + j) + b.y);
                        *expect.at(x + i, y + j) = uint8_t(combine(p1, p2));
                    }
                }
                ASSERT_EQ(expect.pixels(), dst.pixels())
                    << "fwd " << f.x << "," << f.y << " bwd " << b.x << "," << b.y << " chroma "
                    << chroma << " slot " << level;
            }
        }
    }
}

TEST(Predict, PredictBlockIgnoresOtherSizes) {
    std::mt19937 rng(17);
    // The list surrounds the two supported sizes with their neighbours and adds zero, a larger
    // size and a negative one. For each, with and without averaging, the whole destination buffer
    // has to come back unchanged.
    for (int size : {0, 4, 7, 9, 15, 17, 32, -8}) {
        for (int average : {0, 1}) {
            Plane ref(48, 48), dst(48, 48);
            ref.randomize(rng);
            dst.randomize(rng);
            const std::vector<uint8_t> before = dst.pixels();
            kernPredictBlock(ref.at(0, 0), dst.at(0, 0), dst.step(), size, 8, 8, 8, 3, -3, average);
            EXPECT_EQ(before, dst.pixels()) << "size " << size;
        }
    }
}

// A block of values: random within [lo, hi], with runs of both ends.
std::vector<int16_t> randomBlock(std::mt19937& rng, int lo, int hi) {
    std::vector<int16_t> v(64);
    std::uniform_int_distribution<int> d(lo, hi), pick(0, 5);
    for (int16_t& e : v) {
        // One draw in six gives lo and one in six gives hi; the other four are uniform over the
        // range. Uniform draws alone would seldom hit the exact end values where overflow and
        // clipping show.
        const int k = pick(rng);
        e = int16_t(k == 0 ? lo : k == 1 ? hi : d(rng));
    }
    return v;
}

// Add, sub, shift and unshift in every slot equal the 32-bit formulas over the ranges where the
// builds agree, with the clip cases in the first elements.
TEST(Predict, BlockArithmeticMatchesWideFormulas) {
    std::mt19937 rng(19);
    for (int level = 0; level < kSlots; ++level) {
        KernLevelGuard guard(level);
        // The wide residual range stops at 32767 - 255 = 32512, because adding the largest sample,
        // 255, then gives exactly 32767 and a 16-bit sum cannot wrap. No such limit is needed at
        // the lower end, since a sample is never negative.
        for (int trial = 0; trial < 40; ++trial) {
            Plane pred(8, 8, 4), cur(8, 8, 4), dst(8, 8, 4);
            pred.randomize(rng);
            cur.randomize(rng);
            dst.randomize(rng);
            // Small residuals around the clip points on odd trials, the whole agreed range else.
            std::vector<int16_t> residual =
                trial % 2 ? randomBlock(rng, -300, 300) : randomBlock(rng, -32768, 32767 - 255);
            *pred.at(0, 0) = 250;
            // With 250 underneath, this makes 260, which clips to 255. The next pair makes 5 - 10
            // = -5, which clips to 0. Both results are checked by name below, so clipping at each
            // end is exercised in every trial, whatever the random data holds.
            residual[0] = 10;
            *pred.at(1, 0) = 5;
            residual[1] = -10;
            // The upper limit 32639 is the largest value whose sum with 128 is still 32767, so the
            // 16-bit and 32-bit builds must give the same result over this range.
            std::vector<int16_t> levels = randomBlock(rng, -32768, 32639);
            const int16_t clipCases[] = {-200, 127, 200, 0, -128, -129, 32639, -32768};
            std::copy(std::begin(clipCases), std::end(clipCases), levels.begin());

            Plane expect(8, 8, 4);
            // Starting from a copy of dst carries its random margin into the expectation, so the
            // later comparison also proves that the kernel wrote only the 8 x 8 block.
            expect.pixels() = dst.pixels();
            kernAddBlock8x8(pred.at(0, 0), dst.at(0, 0), dst.step(), residual.data());
            for (int i = 0; i < 64; ++i) {
                *expect.at(i % 8, i / 8) =
                    uint8_t(std::clamp(pred.get(i % 8, i / 8) + residual[i], 0, 255));
            }
            ASSERT_EQ(expect.pixels(), dst.pixels()) << "add, slot " << level;
            EXPECT_EQ(dst.get(0, 0), 255);
            EXPECT_EQ(dst.get(1, 0), 0);

            // A difference of two bytes lies in -255..255, so the filler value can never pass for
            // a result. An element the kernel skips is bound to fail.
            std::vector<int16_t> out(64, 0x5555);
            kernSubBlock8x8(pred.at(0, 0), cur.at(0, 0), cur.step(), out.data());
            for (int i = 0; i < 64; ++i) {
                ASSERT_EQ(out[i], cur.get(i % 8, i / 8) - pred.get(i % 8, i / 8))
                    << "sub, slot " << level << " element " << i;
            }

            kernShiftIntra8x8(cur.at(0, 0), cur.step(), out.data());
            for (int i = 0; i < 64; ++i) {
                ASSERT_EQ(out[i], cur.get(i % 8, i / 8) - 128) << "shift, slot " << level;
            }

            // The expectation must be taken again here, because dst now holds the sums from the
            // add step and the unshift overwrites them in place.
            expect.pixels() = dst.pixels();
            kernUnshiftIntra8x8(dst.at(0, 0), dst.step(), levels.data());
            for (int i = 0; i < 64; ++i) {
                *expect.at(i % 8, i / 8) = uint8_t(std::clamp(levels[i] + 128, 0, 255));
            }
            ASSERT_EQ(expect.pixels(), dst.pixels()) << "unshift, slot " << level;
            // These are the clip cases plus 128, limited to a byte: -200 gives -72 and so 0, 127
            // gives 255, 200 gives 328 and so 255, 0 gives 128, and -129 gives -1 and so 0. They
            // are written out so that this row does not depend on the formula above.
            const int clipped[] = {0, 255, 255, 128, 0, 0, 255, 0};
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(dst.get(i, 0), clipped[i]) << "unshift " << clipCases[i];
            }
        }
    }
}

// Outside the agreed ranges the 16-bit builds wrap before they saturate; the 32-bit builds clip.
TEST(Predict, SixteenBitBuildsWrapOutsideTheAgreedRange) {
    // Holds both expected results for one input. The unshift cases have no prediction, so their
    // pred field is not read.
    struct Case {
        int pred;
        int16_t value;
        uint8_t wrapped; // slots 1 and 3
        uint8_t clipped; // the generic builds
    };
    // 255 + 32767 is 33022, which wraps to -32514 in 16 bits and saturates to 0, while 32-bit
    // arithmetic clips it to 255. Even 1 + 32767 wraps. With pred 0 the sum still fits, so both
    // kinds of build agree on 255.
    const Case add[] = {{255, 32767, 0, 255}, {1, 32767, 0, 255}, {0, 32767, 255, 255}};
    // Adding 128 to 32640 gives 32768, the first value that wraps. The neighbour 32639 gives 32767
    // and still saturates to 255, so these two cases mark the exact border.
    const Case unshift[] = {{0, 32767, 0, 255}, {0, 32640, 0, 255}, {0, 32639, 255, 255}};
    for (const Case& c : add) {
        std::vector<int16_t> residual(64, c.value);
        std::vector<uint8_t> pred(64, uint8_t(c.pred)), dst(64);
        // Only the first element spells out std::pair. It fixes the element type of the list, and
        // the braced entries after it convert to that type.
        for (auto [fn, want] : {std::pair{&kernAddBlock8x8_Mmx, c.wrapped},
                                {&kernAddBlock8x8Mmx_Generic, c.wrapped},
                                {&kernAddBlock8x8_Generic, c.clipped}}) {
            fn(pred.data(), dst.data(), 8, residual.data());
            EXPECT_EQ(dst, std::vector<uint8_t>(64, want)) << c.pred << " + " << c.value;
        }
    }
    for (const Case& c : unshift) {
        std::vector<int16_t> in(64, c.value);
        std::vector<uint8_t> dst(64);
        for (auto [fn, want] : {std::pair{&kernUnshiftIntra8x8_Mmx, c.wrapped},
                                {&kernUnshiftIntra8x8Mmx_Generic, c.wrapped},
                                {&kernUnshiftIntra8x8_Generic, c.clipped}}) {
            fn(dst.data(), 8, in.data());
            EXPECT_EQ(dst, std::vector<uint8_t>(64, want)) << "unshift " << c.value;
        }
    }
}

// S2 - floor(S1^2 / n) over a w x h block, in 64 bits.
int64_t spread(Plane& p, int x0, int y0, int w, int h, int rowStride = 1) {
    // A rowStride of 2 visits every other row, which gives one field of an interlaced block. 64
    // bits are needed because a full 16 x 16 block sums to 65280, whose square does not fit in a
    // signed 32-bit integer.
    int64_t s1 = 0, s2 = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int64_t v = p.get(x0 + x, y0 + rowStride * y);
            s1 += v;
            s2 += v * v;
        }
    }
    // The square is formed before the division, and as it is never negative the truncating
    // division equals a floor. The result is the sum of squared deviations, not yet divided by the
    // number of samples.
    return s2 - s1 * s1 / (w * h);
}

TEST(Predict, Var16x16InEverySlot) {
    std::mt19937 rng(23);
    for (int level = 0; level < kSlots; ++level) {
        KernLevelGuard guard(level);
        for (int trial = 0; trial < 30; ++trial) {
            // The extra column lets odd trials start at x = 1, so the kernel meets two different
            // alignments of the same rows.
            Plane p(17, 16, 2);
            p.randomize(rng);
            if (trial % 3 == 1) { // bright blocks: S1 above 46340, where a signed square fails
                for (uint8_t& v : p.pixels()) {
                    // Maps any byte to 200..255. The smallest possible sum is then 256 * 200 =
                    // 51200, so each such block passes the limit without being flat.
                    v = uint8_t(200 + v % 56);
                }
            }
            ASSERT_EQ(kernVar16x16(p.at(trial % 2, 0), p.step()), spread(p, trial % 2, 0, 16, 16))
                << "slot " << level;
        }
        Plane flat(16, 16, 0), halves(16, 16, 0);
        std::fill(flat.pixels().begin(), flat.pixels().end(), 255);
        for (int y = 0; y < 16; ++y) {
            for (int x = 8; x < 16; ++x) {
                *halves.at(x, y) = 255;
            }
        }
        EXPECT_EQ(kernVar16x16(flat.at(0, 0), flat.step()), 0) << "slot " << level;
        // Half the samples are 255: S1 = 128 * 255 = 32640 and S2 = 128 * 65025 = 8323200. S1
        // squared over 256 is 4161600, and so is the difference.
        EXPECT_EQ(kernVar16x16(halves.at(0, 0), halves.step()), 4161600) << "slot " << level;
    }
}

TEST(Predict, MinVar8x8InFrameAndFieldPatterns) {
    std::mt19937 rng(29);
    for (int trial = 0; trial < 30; ++trial) {
        Plane mb(16, 16, 0);
        mb.randomize(rng);
        if (trial == 1) { // a constant frame block (lower right)
            for (int y = 8; y < 16; ++y) {
                for (int x = 8; x < 16; ++x) {
                    *mb.at(x, y) = 77;
                }
            }
        }
        if (trial == 2) { // a constant field block (odd rows, left half)
            for (int y = 1; y < 16; y += 2) {
                for (int x = 0; x < 8; ++x) {
                    *mb.at(x, y) = 200;
                }
            }
        }
        const int w = mb.step();
        int64_t frame = INT64_MAX, field = INT64_MAX;
        // The four blocks are numbered left to right, then top to bottom. In the frame pattern b /
        // 2 picks the upper or lower eight rows; in the field pattern it picks even or odd rows,
        // read at double stride.
        for (int b = 0; b < 4; ++b) {
            // The shift by 6 divides by the 64 samples of a block. It is applied to each block
            // before the minimum is taken. The 16 x 16 kernel is compared without any such
            // division.
            frame = std::min(frame, spread(mb, 8 * (b % 2), 8 * (b / 2), 8, 8) >> 6);
            field = std::min(field, spread(mb, 8 * (b % 2), b / 2, 8, 8, 2) >> 6);
        }
        EXPECT_EQ(kernVar8x8(mb.at(8, 0), w), spread(mb, 8, 0, 8, 8) >> 6);
        for (int level : {KERN_LEVEL_SSE2, KERN_LEVEL_MMX}) {
            KernLevelGuard guard(level);
            // The second argument is the row step within a block and the third the distance from
            // the upper pair of blocks to the lower pair. Frame blocks use w and 8 * w; field
            // blocks use 2 * w and w, as the second field begins one row down.
            EXPECT_EQ(kernMinVar8x8Of16x16(mb.at(0, 0), w, 8 * w), frame) << "trial " << trial;
            EXPECT_EQ(kernMinVar8x8Of16x16(mb.at(0, 0), 2 * w, w), field) << "trial " << trial;
        }
        if (trial == 1) {
            EXPECT_EQ(frame, 0);
        }
        if (trial == 2) {
            EXPECT_EQ(field, 0);
            // The even rows stay random, so every frame block still varies. A kernel that ignored
            // its step arguments would give one answer for both patterns and could not satisfy
            // both checks.
            EXPECT_GT(frame, 0);
        }
    }
}

// The decimation formula of each build, written out sample by sample.
struct Decimated {
    // The mean belongs to the formula and cannot be recomputed from the pixels in general: one
    // build averages its rounded pixels, the other its unrounded column sums.
    std::vector<uint8_t> pixels;
    int32_t mean;
};

// Rounds once for each 4 x 4 block and takes the truncated mean of the resulting pixels. Width and
// height must both be at least 4, because the final division is by the number of output pixels.
Decimated decimateRounded(const std::vector<uint8_t>& src, int w, int h) {
    Decimated d{{}, 0};
    int64_t total = 0;
    for (int by = 0; by < h / 4; ++by) {
        for (int bx = 0; bx < w / 4; ++bx) {
            int sum = 0;
            for (int i = 0; i < 16; ++i) {
                // i runs over the block in row order: i / 4 is the row and i % 4 the column. The
                // cast comes first so that the offset is computed in size_t for large pictures.
                sum += src[std::size_t(4 * by + i / 4) * w + 4 * bx + i % 4];
            }
            d.pixels.push_back(uint8_t((sum + 8) / 16));
            total += d.pixels.back();
        }
    }
    d.mean = int32_t(total / int64_t(d.pixels.size()));
    return d;
}

// Rounds in stages, as byte-average instructions do: rows are paired, the pairs are paired again
// for each column, and only then are the four columns combined. Each stage rounds up, so results
// can exceed those of decimateRounded.
Decimated decimateByteAverage(const std::vector<uint8_t>& src, int w, int h) {
    auto avg = [](int u, int v) { return (u + v + 1) / 2; };
    Decimated d{{}, 0};
    int64_t t = 0;
    for (int by = 0; by < h / 4; ++by) {
        for (int bx = 0; bx < w / 4; ++bx) {
            int sum = 0;
            for (int c = 4 * bx; c < 4 * bx + 4; ++c) {
                auto at = [&](int row) { return src[std::size_t(4 * by + row) * w + c]; };
                // For a column holding 0, 0, 0, 1 the inner averages are 0 and 1 and the outer one
                // is 1. Four such columns sum to 4, and (4 + 2) / 4 = 1, where one rounding over
                // the block gives (4 + 8) / 16 = 0.
                sum += avg(avg(at(0), at(1)), avg(at(2), at(3)));
            }
            d.pixels.push_back(uint8_t((sum + 2) / 4));
            // The mean accumulates the sum before its division by 4. The divisor at the end is
            // therefore the number of four-row columns, w * h / 4, and not the number of output
            // pixels.
            t += sum;
        }
    }
    d.mean = int32_t(t / (int64_t(w) * h / 4));
    return d;
}

// Sums the squared distances from the integer mean stored in d. That mean is truncated, so the
// result can differ from the S2 - S1 * S1 / n form used for undecimated blocks.
int32_t spreadOf(const Decimated& d) {
    int64_t s = 0;
    for (uint8_t v : d.pixels) {
        s += (d.mean - v) * (d.mean - v);
    }
    return int32_t(s);
}

constexpr uint8_t kGuard = 0xa5;
constexpr std::size_t kGuardBytes = 32;

// Runs kernDecimate4x4 and kernVarDecimated at the current level and checks them against d.
void expectDecimation(const std::vector<uint8_t>& src, int w, int h, const Decimated& d,
                      const char* what) {
    // One output byte for each 4 x 4 block. The buffer is longer by the guard bytes, which must
    // survive the first call, so a vector store running past the last pixel is noticed.
    const std::size_t n = std::size_t(w / 4) * (h / 4);
    std::vector<uint8_t> dst(n + kGuardBytes, kGuard);
    EXPECT_EQ(kernDecimate4x4(src.data(), dst.data(), w, h), d.mean) << what;
    EXPECT_TRUE(std::equal(d.pixels.begin(), d.pixels.end(), dst.begin())) << what;
    EXPECT_EQ(std::count(dst.begin() + n, dst.end(), kGuard), std::ptrdiff_t(kGuardBytes)) << what;
    // Clears the first call's output. Without this, kernVarDecimated could leave dst unwritten and
    // still pass the pixel comparison below.
    std::fill(dst.begin(), dst.end(), kGuard);
    EXPECT_EQ(kernVarDecimated(src.data(), dst.data(), w, h), spreadOf(d)) << what;
    EXPECT_TRUE(std::equal(d.pixels.begin(), d.pixels.end(), dst.begin())) << what;
}

// Rows 3, 7, 11 and 15 set: the byte average carries the lone 1 through, the rounded 4x4 mean
// does not, so a table with its slots swapped fails.
TEST(Predict, DecimationFixturesPerSlot) {
    std::vector<uint8_t> rows(256, 0), halves(256, 0);
    for (int x = 0; x < 16; ++x) {
        for (int y : {3, 7, 11, 15}) {
            rows[16 * y + x] = 1;
        }
    }
    std::fill(halves.begin() + 128, halves.end(), 255);
    struct Slot {
        int level;
        uint8_t rowsValue;
    };
    // In the rows picture each block holds four ones out of sixteen. The staged average turns that
    // into 1 and the single rounding into 0, and since the output is uniform its mean is the same
    // value.
    for (Slot s : {Slot{KERN_LEVEL_SSE2, 1}, Slot{KERN_LEVEL_MMX, 0}}) {
        KernLevelGuard guard(s.level);
        expectDecimation(rows, 16, 16, {std::vector<uint8_t>(16, s.rowsValue), s.rowsValue},
                         "rows 3, 7, 11, 15");
        Decimated half{std::vector<uint8_t>(16, 0), 127};
        std::fill(half.pixels.begin() + 8, half.pixels.end(), 255);
        expectDecimation(halves, 16, 16, half, "upper 0, lower 255");
        // Eight pixels of 0 and eight of 255 have mean 127.5, truncated to 127. The sum is 8 * 127
        // * 127 + 8 * 128 * 128 = 129032 + 131072 = 260104.
        EXPECT_EQ(spreadOf(half), 260104);
        EXPECT_EQ(spreadOf({std::vector<uint8_t>(16, s.rowsValue), s.rowsValue}), 0);
    }
}

TEST(Predict, DecimationOfAPictureFollowsEachSlotsFormula) {
    std::mt19937 rng(31);
    constexpr int kW = 720, kH = 576;
    std::vector<uint8_t> pic(std::size_t(kW) * kH);
    std::uniform_int_distribution<int> d(0, 255);
    for (uint8_t& p : pic) {
        p = uint8_t(d(rng));
    }
    const Decimated rounded = decimateRounded(pic, kW, kH);
    const Decimated byteAverage = decimateByteAverage(pic, kW, kH);
    // If both formulas gave the same pixels, the loop below could not notice a build placed in the
    // wrong slot.
    ASSERT_NE(rounded.pixels, byteAverage.pixels); // the picture tells the two apart
    for (int level = 0; level < kSlots; ++level) {
        KernLevelGuard guard(level);
        // Only the SSE2 level is expected to use the byte average. All other slots, including
        // those not normally selected, must follow the rounded formula.
        expectDecimation(pic, kW, kH, level == KERN_LEVEL_SSE2 ? byteAverage : rounded,
                         level == KERN_LEVEL_SSE2 ? "byte average" : "rounded");
    }
}

// The x87 tag word: 0xffff when every register is empty, as it must be after any kernel (an MMX
// instruction without EMMS marks them all in use and breaks the callers' floating point).
uint16_t x87TagWord() {
    // This is the 28-byte x87 environment in its 32-bit layout: each 16-bit register sits in a
    // 32-bit field, with r0, r1 and r2 taking up the upper halves. The tag word keeps two bits for
    // each of eight registers, and 11 means empty.
    struct {
        uint16_t control, r0, status, r1, tag, r2;
        uint32_t rest[4];
    } env;
    // fnstenv masks all x87 exceptions after storing the environment, so fldenv loads it straight
    // back and the check leaves the control word as it was.
    asm volatile("fnstenv %0\n\tfldenv %0" : "+m"(env));
    return env.tag;
}

TEST(Predict, NoBuildLeavesMmxStateBehind) {
    Plane a(16, 16), b(16, 16);
    std::vector<int16_t> block(64, 3);
    std::vector<uint8_t> pic(64 * 64, 9), small(256);
    for (int level : {KERN_LEVEL_SSE2, KERN_LEVEL_MMX}) {
        KernLevelGuard guard(level);
        for (PrimHalfPelMode mode : {0, 4, 8, 12}) {
            for (const PredictCase& pc : kPredictCases) {
                pc.fn(a.at(0, 0), b.at(0, 0), a.step(), mode);
                // Checked after every single predictor, so a failure names the build and the mode.
                // The kernels further down are checked in groups, and a failure there names only
                // the group and the slot.
                EXPECT_EQ(x87TagWord(), 0xffff) << pc.name << " mode " << mode;
            }
        }
        kernAddBlock8x8(a.at(0, 0), b.at(0, 0), a.step(), block.data());
        kernSubBlock8x8(a.at(0, 0), b.at(0, 0), a.step(), block.data());
        kernShiftIntra8x8(a.at(0, 0), a.step(), block.data());
        kernUnshiftIntra8x8(b.at(0, 0), b.step(), block.data());
        EXPECT_EQ(x87TagWord(), 0xffff) << "block arithmetic, slot " << level;
        kernVar16x16(a.at(0, 0), a.step());
        kernMinVar8x8Of16x16(a.at(0, 0), a.step(), 8 * a.step());
        // A 64 x 64 picture decimates to 16 x 16 pixels, which exactly fills the 256 bytes of
        // small.
        kernVarDecimated(pic.data(), small.data(), 64, 64);
        EXPECT_EQ(x87TagWord(), 0xffff) << "variance and decimation, slot " << level;
    }
}

// ---- Harness registration: every build of every table against its plain model ----

using harness::Guarded;
using harness::kPatterns;
using harness::Pattern;

// A block of `rows` rows of `width` bytes at row step `step` inside a guarded buffer, so that a
// write outside the block (between rows too) shows. A negative step puts the first row last in
// memory.
class GuardedPlane {
  public:
    // The last row ends right at its width, without step padding, so a write past it reaches the
    // guard area at once. Only the size of the step counts here; its sign is handled in origin().
    GuardedPlane(int width, int rows, int step, std::size_t misalign)
        : step_(step), rows_(rows),
          buf_(std::size_t(rows - 1) * std::size_t(std::abs(step)) + std::size_t(width), misalign) {
    }
    // With a negative step, row 0 is the highest in memory and later rows walk down to the start
    // of the buffer. For 8 rows at step -9 the origin is 63 bytes in, and row 7 lands on byte 0.
    uint8_t* origin() { return buf_.data() + (step_ < 0 ? std::ptrdiff_t(rows_ - 1) * -step_ : 0); }
    int step() const { return step_; }
    Guarded<uint8_t>& buf() { return buf_; }

  private:
    int step_, rows_;
    Guarded<uint8_t> buf_;
};

// A row step of at least width bytes, sometimes negative, and a start offset of 0..15.
struct Layout {
    int step;
    std::size_t misalign;
};
Layout pickLayout(harness::Rng& rng, int width) {
    static constexpr int kExtra[] = {0, 1, 7, 16, 705};
    // An extra of 0 leaves no gap between rows, and the odd extras change the alignment from one
    // row to the next. A kernel that assumes aligned rows cannot get by with the first row alone.
    int step = width + kExtra[rng.range(0, 4)];
    return {rng.coin() ? -step : step, std::size_t(rng.range(0, 15))};
}

// Fills the gaps between rows as well as the block. A kernel that reads the wrong column or step
// then tends to pick up differing data.
void fillPlane(harness::Rng& rng, GuardedPlane& p, Pattern pattern) {
    harness::fill(rng, p.buf().data(), p.buf().size(), uint8_t(0), uint8_t(255), pattern);
}

template <typename T>
void fillBlock(harness::Rng& rng, Guarded<T>& b, int lo, int hi, Pattern pattern) {
    harness::fill(rng, b.data(), b.size(), T(lo), T(hi), pattern);
}

// Residual blocks hold int16_t, so only even offsets from 0 to 14 are used. That varies the
// position within 16 bytes while keeping each element naturally aligned.
std::size_t blockMisalign(harness::Rng& rng) {
    return 2 * std::size_t(rng.range(0, 7));
}

constexpr int kRepeats = 6;

template <int N> void checkPredict(harness::Check<KernPredictFn>& c) {
    for (Pattern p : kPatterns) {
        for (PrimHalfPelMode mode : {0, 4, 8, 12, 1, 13}) {
            for (int rep = 0; rep < kRepeats; ++rep) {
                // The source is one sample wider and taller than the block, because the diagonal
                // mode reads column N and row N. Source and destinations share this step, as the
                // predictors take only one.
                const Layout l = pickLayout(c.rng(), N + 1);
                GuardedPlane src(N + 1, N + 1, l.step, l.misalign);
                fillPlane(c.rng(), src, p);
                const std::size_t dm = std::size_t(c.rng().range(0, 15));
                GuardedPlane want(N, N, l.step, dm), got(N, N, l.step, dm);
                fillPlane(c.rng(), want, p); // what the averaged forms average into
                // The averaging predictors read the destination, so both runs must begin from
                // identical contents. For the plain ones this makes bytes outside the block
                // comparable.
                got.buf().copyFrom(want.buf());
                c.ref()(src.origin(), want.origin(), l.step, mode);
                c.build()(src.origin(), got.origin(), l.step, mode);
                c.expectSame(harness::dims(N, N) + "m" + std::to_string(mode), want.buf(),
                             got.buf());
            }
        }
    }
}

void checkAdd(harness::Check<KernAddBlock8x8Fn>& c) {
    // The 32-bit build agrees with the 16-bit arithmetic only while pred + residual fits.
    const int hi = c.build() == kernAddBlock8x8_Generic ? 32767 - 255 : 32767;
    for (Pattern p : kPatterns) {
        for (int rep = 0; rep < kRepeats; ++rep) {
            const Layout l = pickLayout(c.rng(), 8);
            GuardedPlane pred(8, 8, l.step, l.misalign);
            fillPlane(c.rng(), pred, p);
            Guarded<int16_t> residual(64, blockMisalign(c.rng()));
            // Odd repeats stay within 300 of zero, where sums fall on both sides of the clip
            // points. Even repeats span the whole permitted range, where nearly every result
            // saturates but wrapping can show.
            fillBlock(c.rng(), residual, rep % 2 ? -300 : -32768, rep % 2 ? 300 : hi, p);
            const std::size_t dm = std::size_t(c.rng().range(0, 15));
            GuardedPlane want(8, 8, l.step, dm), got(8, 8, l.step, dm);
            c.ref()(pred.origin(), want.origin(), l.step, residual.data());
            c.build()(pred.origin(), got.origin(), l.step, residual.data());
            c.expectSame("8x8", want.buf(), got.buf());
        }
    }
}

void checkSub(harness::Check<KernSubBlock8x8Fn>& c) {
    for (Pattern p : kPatterns) {
        for (int rep = 0; rep < kRepeats; ++rep) {
            const Layout l = pickLayout(c.rng(), 8);
            GuardedPlane pred(8, 8, l.step, l.misalign), cur(8, 8, l.step, l.misalign);
            fillPlane(c.rng(), pred, p);
            // With a constant pattern in both planes every difference would be the same. Odd
            // repeats therefore set the patterned prediction against random current samples.
            fillPlane(c.rng(), cur, rep % 2 ? Pattern::Random : p);
            const std::size_t bm = blockMisalign(c.rng());
            Guarded<int16_t> want(64, bm), got(64, bm);
            c.ref()(pred.origin(), cur.origin(), l.step, want.data());
            c.build()(pred.origin(), cur.origin(), l.step, got.data());
            c.expectSame("8x8", want, got);
        }
    }
}

void checkShift(harness::Check<KernShiftIntra8x8Fn>& c) {
    for (Pattern p : kPatterns) {
        for (int rep = 0; rep < kRepeats; ++rep) {
            const Layout l = pickLayout(c.rng(), 8);
            GuardedPlane src(8, 8, l.step, l.misalign);
            fillPlane(c.rng(), src, p);
            const std::size_t bm = blockMisalign(c.rng());
            Guarded<int16_t> want(64, bm), got(64, bm);
            c.ref()(src.origin(), l.step, want.data());
            c.build()(src.origin(), l.step, got.data());
            c.expectSame("8x8", want, got);
        }
    }
}

void checkUnshift(harness::Check<KernUnshiftIntra8x8Fn>& c) {
    // The generic build agrees with the 16-bit arithmetic up to 32639 (+ 128 still fits).
    const int hi = c.build() == kernUnshiftIntra8x8_Generic ? 32639 : 32767;
    for (Pattern p : kPatterns) {
        for (int rep = 0; rep < kRepeats; ++rep) {
            Guarded<int16_t> in(64, blockMisalign(c.rng()));
            // As in checkAdd, the narrow range tests the clip points around -128 and 127, and the
            // wide one tests saturation up to the limit chosen above.
            fillBlock(c.rng(), in, rep % 2 ? -300 : -32768, rep % 2 ? 300 : hi, p);
            const Layout l = pickLayout(c.rng(), 8);
            GuardedPlane want(8, 8, l.step, l.misalign), got(8, 8, l.step, l.misalign);
            c.ref()(want.origin(), l.step, in.data());
            c.build()(got.origin(), l.step, in.data());
            c.expectSame("8x8", want.buf(), got.buf());
        }
    }
}

void checkVar16x16(harness::Check<KernVarFn>& c) {
    for (Pattern p : kPatterns) {
        for (int rep = 0; rep < kRepeats; ++rep) {
            const Layout l = pickLayout(c.rng(), 16);
            GuardedPlane src(16, 16, l.step, l.misalign);
            fillPlane(c.rng(), src, p);
            c.expectEqual("16x16", c.ref()(src.origin(), l.step), c.build()(src.origin(), l.step));
        }
    }
}

void checkMinVar(harness::Check<KernMinVar8x8Of16x16Fn>& c) {
    for (Pattern p : kPatterns) {
        for (int rep = 0; rep < kRepeats; ++rep) {
            const Layout l = pickLayout(c.rng(), 16);
            GuardedPlane src(16, 16, l.step, l.misalign);
            fillPlane(c.rng(), src, p);
            // s may be negative. Both distances are derived from it with its sign, so the lower or
            // second-field blocks are still found in the direction the rows run.
            const int s = l.step;
            c.expectEqual("16x16frame", c.ref()(src.origin(), s, 8 * s),
                          c.build()(src.origin(), s, 8 * s));
            c.expectEqual("16x16field", c.ref()(src.origin(), 2 * s, s),
                          c.build()(src.origin(), 2 * s, s));
        }
    }
}

void checkVar8x8(harness::Check<KernVarFn>& c) {
    for (Pattern p : kPatterns) {
        for (int rep = 0; rep < kRepeats; ++rep) {
            const Layout l = pickLayout(c.rng(), 8);
            GuardedPlane src(8, 8, l.step, l.misalign);
            fillPlane(c.rng(), src, p);
            c.expectEqual("8x8", c.ref()(src.origin(), l.step), c.build()(src.origin(), l.step));
        }
    }
}

// Picture sizes the encoder passes: multiples of 16.
void pickPicture(harness::Rng& rng, int& w, int& h) {
    // Widths range from 16 to 128 and heights from 16 to 96. As multiples of 16 they divide into
    // whole 4 x 4 blocks, so no partial block arises at the edges.
    w = 16 * int(rng.range(1, 8));
    h = 16 * int(rng.range(1, 6));
}

void checkDecimate(harness::Check<KernDecimateFn>& c) {
    // The byte-average build differs from the rounded reference by design; it is held to its own
    // formula instead.
    const bool byteAverage = c.build() == kernDecimate4x4_Mmx;
    for (Pattern p : kPatterns) {
        for (int rep = 0; rep < kRepeats; ++rep) {
            int w, h;
            pickPicture(c.rng(), w, h);
            Guarded<uint8_t> src(std::size_t(w) * h, std::size_t(c.rng().range(0, 15)));
            fillBlock(c.rng(), src, 0, 255, p);
            const std::size_t n = std::size_t(w / 4) * (h / 4);
            const std::size_t dm = std::size_t(c.rng().range(0, 15));
            Guarded<uint8_t> want(n, dm), got(n, dm);
            int32_t wantMean;
            // For this build the registered reference is not called at all. The expected pixels
            // and mean come from the written-out model, which takes a vector and so gets a copy of
            // the source.
            if (byteAverage) {
                const Decimated d = decimateByteAverage(
                    std::vector<uint8_t>(src.data(), src.data() + src.size()), w, h);
                std::copy(d.pixels.begin(), d.pixels.end(), want.data());
                wantMean = d.mean;
            } else {
                wantMean = c.ref()(src.data(), want.data(), w, h);
            }
            const std::string size = harness::dims(w, h);
            // The build under test runs while the arguments are evaluated, and it fills got as it
            // does. The pixel comparison must therefore stay after this call.
            c.expectEqual(size, wantMean, c.build()(src.data(), got.data(), w, h));
            c.expectSame(size, want, got);
        }
    }
}

// Both builds decimate through the stub, so they are compared at both running levels.
void checkVarDecimated(harness::Check<KernDecimateFn>& c) {
    // The guard must cover both the reference and the build. Were they run at different levels,
    // one could decimate with the byte average and the other with the rounded mean, and they would
    // differ without either being at fault.
    for (KernCpuLevel level : {KERN_LEVEL_SSE2, KERN_LEVEL_MMX}) {
        KernLevelGuard guard(level);
        for (Pattern p : kPatterns) {
            for (int rep = 0; rep < kRepeats; ++rep) {
                int w, h;
                pickPicture(c.rng(), w, h);
                Guarded<uint8_t> src(std::size_t(w) * h, std::size_t(c.rng().range(0, 15)));
                fillBlock(c.rng(), src, 0, 255, p);
                const std::size_t n = std::size_t(w / 4) * (h / 4);
                const std::size_t dm = std::size_t(c.rng().range(0, 15));
                Guarded<uint8_t> want(n, dm), got(n, dm);
                const std::string size = harness::dims(w, h) + "l" + std::to_string(level);
                // The two calls may be evaluated in either order. That does no harm, as they only
                // read the shared source and each writes its own buffer.
                c.expectEqual(size, c.ref()(src.data(), want.data(), w, h),
                              c.build()(src.data(), got.data(), w, h));
                c.expectSame(size, want, got);
            }
        }
    }
}

using harness::Candidate;
using harness::Isa;
using harness::KernSlot;
using harness::Slot;

KernSlot<KernPredictFn> predict8("kernPredict8x8", kernPredict8x8Table, kernPredict8x8_Generic,
                                 checkPredict<8>);
KernSlot<KernPredictFn> predict16("kernPredict16x16", kernPredict16x16Table,
                                  kernPredict16x16_Generic, checkPredict<16>);
// The averaging predictors are registered by build, with no table: the SSE2 build is listed as the
// one candidate and compared straight with the generic code.
Slot<KernPredictFn> predictAvg8("kernPredictAvg8x8_Mmx", kernPredictAvg8x8_Generic,
                                {{"sse2", Isa::Sse2, -1, kernPredictAvg8x8_Mmx}}, checkPredict<8>);
Slot<KernPredictFn> predictAvg16("kernPredictAvg16x16_Mmx", kernPredictAvg16x16_Generic,
                                 {{"sse2", Isa::Sse2, -1, kernPredictAvg16x16_Mmx}},
                                 checkPredict<16>);
// The reference is the generic build with 16-bit arithmetic, so the full residual range can be
// checked against builds that wrap. The 32-bit generic build becomes a candidate, which is why
// checkAdd narrows the range for it.
KernSlot<KernAddBlock8x8Fn> addBlock("kernAddBlock8x8", kernAddBlock8x8Table,
                                     kernAddBlock8x8Mmx_Generic, checkAdd);
KernSlot<KernSubBlock8x8Fn> subBlock("kernSubBlock8x8", kernSubBlock8x8Table,
                                     kernSubBlock8x8_Generic, checkSub);
KernSlot<KernShiftIntra8x8Fn> shiftIntra("kernShiftIntra8x8", kernShiftIntra8x8Table,
                                         kernShiftIntra8x8_Generic, checkShift);
// Here too the reference is the wrapping generic build, and checkUnshift lowers the upper limit
// for the clipping one.
KernSlot<KernUnshiftIntra8x8Fn> unshiftIntra("kernUnshiftIntra8x8", kernUnshiftIntra8x8Table,
                                             kernUnshiftIntra8x8Mmx_Generic, checkUnshift);
KernSlot<KernVarFn> var16("kernVar16x16", kernVar16x16Table, kernVar16x16Mmx_Generic,
                          checkVar16x16);
KernSlot<KernMinVar8x8Of16x16Fn> minVar("kernMinVar8x8Of16x16", kernMinVar8x8Of16x16Table,
                                        kernMinVar8x8Of16x16_Generic, checkMinVar);
Slot<KernVarFn> var8("kernVar8x8", kernVar8x8,
                     {{"sse2", Isa::Sse2, -1, kernVar8x8_Sse2},
                      {"mmx", Isa::Sse, -1, kernVar8x8_Mmx}},
                     checkVar8x8);
// The reference uses the rounded formula. checkDecimate recognises the byte-average build by its
// address and replaces the reference, so a second byte-average build would need to be added to
// that test.
KernSlot<KernDecimateFn> decimate("kernDecimate4x4", kernDecimate4x4Table, kernDecimate4x4_Generic,
                                  checkDecimate);
KernSlot<KernDecimateFn> varDecimated("kernVarDecimated", kernVarDecimatedTable,
                                      kernVarDecimated_Generic, checkVarDecimated);

} // namespace
