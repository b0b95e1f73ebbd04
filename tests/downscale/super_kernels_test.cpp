// Area-average kernels in both builds: worked examples, rounding, box walks, uniform images,
// identity, channel layouts.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>

#include "tests/downscale/super_support.h"

namespace {

using supertest::Build;
using supertest::Image;
using supertest::kBuilds;
using supertest::runInterleaved;

// Fills the image row by row from the list. The iterator moves once per pixel and is not checked
// against the end, so the list must hold at least w * h values.
template <typename T> Image<T> rows(int32_t w, int32_t h, std::initializer_list<T> values) {
    Image<T> im(w, h, 1, T(0));
    auto it = values.begin();
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            im.at(x, y, 0) = *it++;
        }
    }
    return im;
}

// Flattens in row, column, channel order. Row padding and the elements from `channels` up to the
// stride are left out, so images with different steps or strides can be compared, and a result can
// be checked against a literal list.
template <typename T> std::vector<T> pixels(const Image<T>& im, int32_t channels = 1) {
    std::vector<T> v;
    for (int32_t y = 0; y < im.height; ++y) {
        for (int32_t x = 0; x < im.width; ++x) {
            for (int32_t c = 0; c < channels; ++c) {
                v.push_back(im.at(x, y, c));
            }
        }
    }
    return v;
}

TEST(SuperKernels, WorkedExamples) {
    for (const Build& b : kBuilds) {
        Image<uint8_t> out(1, 1, 1, 0);
        // The sum is 7 over an area of 4, so 1.75 rounds to 2.
        ASSERT_EQ(runInterleaved(b, rows<uint8_t>(2, 2, {1, 2, 2, 2}), 1, out, 0.5, 0.5), 0);
        EXPECT_EQ(pixels(out), std::vector<uint8_t>({2})) << b.name;

        // Boxes are 1.5 columns wide and share column 1 by halves: (10 + 0.5 * 20) / 1.5 = 13.33
        // gives 13, and (0.5 * 20 + 30) / 1.5 = 26.67 gives 27.
        Image<uint8_t> two(2, 1, 1, 0);
        ASSERT_EQ(runInterleaved(b, rows<uint8_t>(3, 1, {10, 20, 30}), 1, two, 2.0 / 3, 1.0), 0);
        EXPECT_EQ(pixels(two), std::vector<uint8_t>({13, 27})) << b.name;

        // Boxes of 2.5 x 1.5 have an area of 3.75, with column 2 and row 1 shared by halves. Top
        // left: row 0 gives 10 + 20 + 15 = 45, row 1 gives 60 + 70 + 40 = 170 at half weight, so
        // 130 / 3.75 = 34.67 becomes 35. Bottom right: 115 + 355 = 470, and 470 / 3.75 = 125.33
        // becomes 125.
        Image<uint8_t> quad(2, 2, 1, 0);
        ASSERT_EQ(runInterleaved(
                      b,
                      rows<uint8_t>(
                          5, 3, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150}),
                      1, quad, 0.4, 2.0 / 3),
                  0);
        EXPECT_EQ(pixels(quad), std::vector<uint8_t>({35, 59, 101, 125})) << b.name;
    }
}

TEST(SuperKernels, MeansRoundHalfUp) {
    struct Case {
        std::initializer_list<uint16_t> box;
        uint16_t want;
    };
    // The box {1, 1, 0, 0} is the one that tells half-up from half-to-even: its mean 0.5 must give
    // 1, where half-to-even would give 0. The 7.5 of the last box gives 8 under either rule.
    const Case cases[] = {
        {{0, 0, 0, 1}, 0},      {{1, 1, 0, 0}, 1},      {{255, 255, 255, 255}, 255},
        {{10, 10, 10, 11}, 10}, {{10, 11, 11, 11}, 11}, // n + 0.25 and n + 0.75
        {{7, 8, 7, 8}, 8},                              // n + 0.5
    };
    for (const Build& b : kBuilds) {
        for (const Case& k : cases) {
            Image<uint8_t> out8(1, 1, 1, 0);
            Image<uint16_t> out16(1, 1, 1, 0);
            // An initializer_list cannot be indexed, so the samples are copied into a vector
            // first.
            std::vector<uint16_t> box(k.box);
            // The casts are needed because list initialization rejects narrowing from uint16_t.
            // The samples fit in 8 bits, so one expected value serves both kinds.
            Image<uint8_t> in8 = rows<uint8_t>(
                2, 2, {uint8_t(box[0]), uint8_t(box[1]), uint8_t(box[2]), uint8_t(box[3])});
            Image<uint16_t> in16 = rows<uint16_t>(2, 2, {box[0], box[1], box[2], box[3]});
            ASSERT_EQ(runInterleaved(b, in8, 1, out8, 0.5, 0.5), 0);
            ASSERT_EQ(runInterleaved(b, in16, 1, out16, 0.5, 0.5), 0);
            EXPECT_EQ(out8.at(0, 0, 0), k.want) << b.name << " box from " << box[0];
            EXPECT_EQ(out16.at(0, 0, 0), k.want) << b.name << " box from " << box[0];
        }
        // A float box stores its plain mean.
        Image<float> outF(1, 1, 1, 0);
        // 7.5 / 4 = 1.875 is exact in binary, so plain equality holds. A kernel that rounded as
        // the integer ones do would give 2.
        ASSERT_EQ(runInterleaved(b, rows<float>(2, 2, {1.0f, 2.0f, 2.0f, 2.5f}), 1, outF, 0.5, 0.5),
                  0);
        EXPECT_EQ(outF.at(0, 0, 0), 1.875f) << b.name;
    }
}

// Column weights of the boxes a walk lays out.
std::vector<std::map<int64_t, double>> walkWeights(double scale, bool fractional, int boxes) {
    // The walk keeps its position in `w`, so successive calls yield neighbouring boxes from left
    // to right and must not be reordered. Each span is unpacked into a map from column to weight:
    // an optional partial column, a run of full ones, an optional partial column.
    PrimSuperWalk w;
    primSuperWalkStart(&w, scale, fractional);
    std::vector<std::map<int64_t, double>> out;
    for (int i = 0; i < boxes; ++i) {
        const PrimSuperSpan s = primSuperWalkNext(&w);
        std::map<int64_t, double> m;
        // A negative index means the box has no partial column on that side. Weights are added,
        // not assigned, so a column named twice within one box shows up as too large a weight.
        if (s.lead >= 0) {
            m[s.lead] += s.leadWeight;
        }
        for (int64_t k = 0; k < s.count; ++k) {
            m[s.first + k] += 1.0;
        }
        if (s.trail >= 0) {
            m[s.trail] += s.trailWeight;
        }
        out.push_back(m);
    }
    return out;
}

TEST(SuperKernels, WalksGiveExactWeights) {
    using W = std::map<int64_t, double>;
    // Box edges fall at 0, 2.5, 5, 7.5 and 10, so columns 2 and 7 are split and the weights of a
    // box sum to 2.5. Halves are exact in double, which is why the maps can be compared with ==.
    EXPECT_EQ(walkWeights(2.5, true, 4), (std::vector<W>{{{0, 1}, {1, 1}, {2, 0.5}},
                                                         {{2, 0.5}, {3, 1}, {4, 1}},
                                                         {{5, 1}, {6, 1}, {7, 0.5}},
                                                         {{7, 0.5}, {8, 1}, {9, 1}}}));
    // Edges at 0, 1.5, 3, 4.5 and 6: the pattern repeats every two boxes, with columns 1 and 4
    // split.
    EXPECT_EQ(walkWeights(1.5, true, 4),
              (std::vector<W>{
                  {{0, 1}, {1, 0.5}}, {{1, 0.5}, {2, 1}}, {{3, 1}, {4, 0.5}}, {{4, 0.5}, {5, 1}}}));
    // With the fractional flag off and a whole scale, boxes hold full columns alone and the second
    // starts at column 3.
    EXPECT_EQ(walkWeights(3.0, false, 2),
              (std::vector<W>{{{0, 1}, {1, 1}, {2, 1}}, {{3, 1}, {4, 1}, {5, 1}}}));

    // A fraction within 1e-7 of 1: the second box does not take column 2 again.
    PrimSuperWalk w;
    // The scale is formed as the inverse of a factor, rounding included. The first box ends at
    // 2.99999995, so a strict walk would hand 5e-8 of column 2 to the second box; here that sliver
    // is dropped and the second box begins cleanly at column 3.
    primSuperWalkStart(&w, 1.0 / (1.0 / 2.99999995), true);
    // Called to move past the first box; its span is not needed.
    primSuperWalkNext(&w);
    const PrimSuperSpan second = primSuperWalkNext(&w);
    EXPECT_EQ(second.lead, -1);
    EXPECT_EQ(second.first, 3);
}

TEST(SuperKernels, ScaleJustAboveAWholeNumberKeepsThreeFullBoxes) {
    for (const Build& b : kBuilds) {
        // 9 / (3 + 1e-9) lies just below 3, so plain truncation would fit two boxes. The zero fill
        // would expose a third pixel left unwritten; the expected means are 60 / 3, 330 / 3 and
        // 630 / 3.
        Image<uint8_t> out(3, 1, 1, 0);
        ASSERT_EQ(runInterleaved(b, rows<uint8_t>(9, 1, {10, 20, 30, 100, 110, 120, 200, 210, 220}),
                                 1, out, 1.0 / (3 + 1e-9), 1.0),
                  0);
        EXPECT_EQ(pixels(out), std::vector<uint8_t>({20, 110, 210})) << b.name;
    }
}

TEST(SuperKernels, AccumulateLoopsIgnoreAnEmptyWidthOrHeight) {
    const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The sums start at 9 and no source byte is 0, so both a stray addition and a stray clearing
    // would show. The calls cover zero and negative values of width and of height.
    uint64_t sums[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    primResizeSuperAddRows8uC1(src, 8, 0, 1, sums);
    primResizeSuperAddRows8uC1(src, 8, 8, 0, sums);
    primResizeSuperAddRows8uC3_Generic(src, 8, -1, 1, sums, 3);
    primResizeSuperAddRows8uC4_Generic(src, 8, 2, -3, sums);
    EXPECT_EQ(std::vector<uint64_t>(sums, sums + 8), std::vector<uint64_t>(8, 9));
}

TEST(SuperKernels, ModeOutsideTheFourWritesNothing) {
    // A mean of this source would be 50, which differs from the 0xA5 fill, so a written pixel
    // cannot pass unnoticed.
    std::vector<uint8_t> src(16, 50), dst(16, 0xA5);
    alignas(32) uint64_t work[16];
    for (auto* kernel : {primResizeSuper8uC1Block_Generic, primResizeSuper8uC1Block_Sse2,
                         primResizeSuper8uC1Block_Sse3, primResizeSuper8uC1Block_Sse}) {
        kernel(src.data(), dst.data(), 4, 4, 4, 2, 2, 2.0, 2.0, 0.25, 4, 4, work);
        // `dst` is not refilled between kernels: once one of them writes, the later checks fail
        // too, so the first failure is the one to look at.
        EXPECT_EQ(dst, std::vector<uint8_t>(16, 0xA5));
    }
}

// Uniform images of every kind and layout stay uniform.
template <typename T> void expectUniform(T value, double fx, double fy) {
    const supertest::Image<T> probe;
    for (const Build& b : kBuilds) {
        // Pairs of channels and pixel stride. {3, 4} has an element in each pixel that is not a
        // channel.
        for (auto [channels, stride] : {std::pair{1, 1}, {3, 3}, {3, 4}, {4, 4}}) {
            // Source rows carry 3 padding elements while destination rows have none, so the two
            // steps differ. The padding holds the same value as the pixels, so this test would not
            // notice it being read.
            Image<T> src(29, 23, stride, value, 3);
            // The fitted size: 29 * 0.37 = 10.73 gives 10 columns. The 1e-7 lifts products that
            // rounding leaves just below a whole number, and at least one pixel remains.
            const int32_t w = std::max(1, int(29 * fx + 1e-7)),
                          h = std::max(1, int(23 * fy + 1e-7));
            Image<T> dst(w, h, stride, T(0));
            ASSERT_EQ(runInterleaved(b, src, channels, dst, fx, fy), 0);
            // Equality is exact even for boxes about 2.70 columns wide (1 / 0.37), so weights and
            // the final scaling must cancel without drift.
            EXPECT_EQ(pixels(dst, channels), std::vector<T>(std::size_t(w) * h * channels, value))
                << b.name << " " << channels << "/" << stride << " at " << fx << " x " << fy;
        }
    }
}

TEST(SuperKernels, UniformImagesStayUniform) {
    expectUniform<uint8_t>(200, 0.37, 0.43);
    expectUniform<uint8_t>(200, 0.5, 0.4);
    // 255 here and 65535 below are the largest values of their types, so a weight sum slightly off
    // would show at the limit of the range.
    expectUniform<uint8_t>(255, 0.3, 0.3);
    expectUniform<uint16_t>(65535, 0.3, 0.7);
    expectUniform<float>(3.25f, 0.4, 0.4);
    expectUniform<float>(3.25f, 0.5, 0.5);
}

template <typename T> void expectIdentity() {
    std::mt19937 rng(11);
    for (const Build& b : kBuilds) {
        for (auto [channels, stride] : {std::pair{1, 1}, {3, 3}, {3, 4}, {4, 4}}) {
            // The padding element makes the source step differ from the destination step, so
            // copying with one step for both would shift rows.
            Image<T> src(13, 7, stride, T(0), 1);
            supertest::randomize(src, channels, rng);
            Image<T> dst(13, 7, stride, T(0));
            ASSERT_EQ(runInterleaved(b, src, channels, dst, 1.0, 1.0), 0);
            EXPECT_EQ(pixels(dst, channels), pixels(src, channels))
                << b.name << " " << channels << "/" << stride;
        }
    }
}

TEST(SuperKernels, FactorsOfOneReproduceEveryKind) {
    expectIdentity<uint8_t>();
    expectIdentity<uint16_t>();
    expectIdentity<float>();
}

// Channels set equal give the one-channel result in every channel, bit for bit.
template <typename T> void expectEqualChannels() {
    std::mt19937 rng(17);
    const double factors[][2] = {{0.5, 0.5}, {0.4, 0.7}, {0.37, 0.43}, {1.0 / 3, 0.25}};
    for (const Build& b : kBuilds) {
        for (const auto& f : factors) {
            Image<T> one(31, 19, 1, T(0));
            supertest::randomize(one, 1, rng);
            // No lower limit of 1 is needed: these factors give at least 10 columns and 4 rows.
            const int32_t w = int(31 * f[0] + 1e-7), h = int(19 * f[1] + 1e-7);
            Image<T> want(w, h, 1, T(0));
            ASSERT_EQ(runInterleaved(b, one, 1, want, f[0], f[1]), 0);
            // The SSE2/SSE3 one-channel float column sum takes the columns after its last block of
            // 16 in double, the interleaved ones in single precision: the one stated difference.
            const double bw = 1.0 / f[0], bh = 1.0 / f[1];
            // True for float in the two named builds when both box sides are whole, here 2 x 2 and
            // 3 x 4. Other combinations must match bit for bit.
            const bool leftoverInDouble =
                std::is_floating_point_v<T> &&
                (b.kernels == &primSuperBuild_Sse2 || b.kernels == &primSuperBuild_Sse3) &&
                bw == std::trunc(bw) && bh == std::trunc(bh);
            for (auto [channels, stride] : {std::pair{3, 3}, {3, 4}, {3, 5}, {4, 4}}) {
                // Elements past the channels, and the row padding, stay 0. Mixing them into a mean
                // would lower it and break the match with `want`.
                Image<T> many(31, 19, stride, T(0), 2);
                for (int32_t y = 0; y < 19; ++y) {
                    for (int32_t x = 0; x < 31; ++x) {
                        for (int32_t c = 0; c < channels; ++c) {
                            many.at(x, y, c) = one.at(x, y, 0);
                        }
                    }
                }
                Image<T> got(w, h, stride, T(0));
                ASSERT_EQ(runInterleaved(b, many, channels, got, f[0], f[1]), 0);
                for (int32_t y = 0; y < h; ++y) {
                    for (int32_t x = 0; x < w; ++x) {
                        for (int32_t c = 0; c < channels; ++c) {
                            const T g = got.at(x, y, c), e = want.at(x, y, 0);
                            if (leftoverInDouble) {
                                // The tolerance is relative, 5e-4 at a mean of 500; the 1e-30
                                // keeps it above zero when the mean is 0.
                                ASSERT_NEAR(double(g), double(e), 1e-6 * double(e) + 1e-30)
                                    << b.name << " " << x << "," << y;
                                continue;
                            }
                            ASSERT_EQ(g, e)
                                << b.name << " " << channels << "/" << stride << " at " << x << ","
                                << y << " factors " << f[0] << " x " << f[1];
                        }
                    }
                }
            }
        }
    }
}

TEST(SuperKernels, EqualChannelsMatchTheOneChannelKernel) {
    // A failed ASSERT leaves just the helper for that type, so the remaining types still run.
    expectEqualChannels<uint8_t>();
    expectEqualChannels<uint16_t>();
    expectEqualChannels<float>();
}

// Three channels at pixel stride 4 or 5: the elements past the third are neither read nor
// written, and the channels come out as with packed pixels.
TEST(SuperKernels, ElementsPastTheThirdAreKept) {
    std::mt19937 rng(23);
    for (const Build& b : kBuilds) {
        for (int32_t stride : {4, 5}) {
            for (double f : {0.5, 0.4}) {
                Image<uint8_t> packed(20, 10, 3, 0);
                supertest::randomize(packed, 3, rng);
                Image<uint8_t> wide(20, 10, stride, 0);
                // Must come before the copy below, as it randomizes the three channels as well.
                // The copy then restores them and leaves noise in the extra elements.
                supertest::randomize(wide, stride, rng); // noise in the extra elements
                for (int32_t y = 0; y < 10; ++y) {
                    for (int32_t x = 0; x < 20; ++x) {
                        for (int32_t c = 0; c < 3; ++c) {
                            wide.at(x, y, c) = packed.at(x, y, c);
                        }
                    }
                }
                const int32_t w = int(20 * f + 1e-7), h = int(10 * f + 1e-7);
                // `got` starts at 0x5A so the final check can tell kept elements from written
                // ones; `want` comes from packed pixels.
                Image<uint8_t> want(w, h, 3, 0), got(w, h, stride, 0x5A);
                ASSERT_EQ(runInterleaved(b, packed, 3, want, f, f), 0);
                ASSERT_EQ(runInterleaved(b, wide, 3, got, f, f), 0);
                for (int32_t y = 0; y < h; ++y) {
                    for (int32_t x = 0; x < w; ++x) {
                        for (int32_t c = 0; c < stride; ++c) {
                            ASSERT_EQ(got.at(x, y, c), c < 3 ? want.at(x, y, c) : 0x5A)
                                << b.name << " stride " << stride << " at " << x << "," << y
                                << " element " << c;
                        }
                    }
                }
            }
        }
    }
}

} // namespace
