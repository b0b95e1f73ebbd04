// Linear resize: the fixtures with known results, identity at factor 1, a closed-form bilinear
// bound, every interleaved layout against per-channel planes, and the row-pair priming.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "picture/resize.h"
#include "tests/picture/resize_picture.h"

namespace {

using resizetest::kindOf;
using resizetest::sentinel;

// An interleaved image: width x height pixels of pixelStride elements, rows step elements apart.
template <typename T> struct Image {
    int32_t width, height, stride, step;
    std::vector<T> px;
    Image(int32_t w, int32_t h, int32_t s, int32_t pad = 3)
        : width(w), height(h), stride(s), step(w * s + pad), px(size_t(step) * h, sentinel<T>()) {}
    T& at(int32_t x, int32_t y, int32_t c = 0) { return px[size_t(y) * step + x * stride + c]; }
    T at(int32_t x, int32_t y, int32_t c = 0) const {
        return px[size_t(y) * step + x * stride + c];
    }
};

template <typename T> void randomise(Image<T>& img, std::mt19937& rng, int32_t channels) {
    const double hi = std::is_same_v<T, uint16_t> ? 65535.0 : 255.0;
    std::uniform_real_distribution<double> d(0.0, hi);
    for (int32_t y = 0; y < img.height; ++y) {
        for (int32_t x = 0; x < img.width; ++x) {
            for (int32_t c = 0; c < channels; ++c) {
                img.at(x, y, c) = T(std::is_floating_point_v<T> ? d(rng) : std::floor(d(rng)));
            }
        }
    }
}

struct Options {
    double xFactor = 1.0, yFactor = 1.0, xShift = 0.0, yShift = 0.0;
    PrimResizeMapping mapping = PRIM_MAP_SCALE;
    const PrimResizeVariant* variant = &primResizeVariant_Sse2;
};

template <typename T>
PrimStatus resize(const Image<T>& src, Image<T>& dst, int32_t channels, const Options& o) {
    constexpr int32_t e = sizeof(T);
    return primResizeImageWith(*o.variant, src.px.data(), src.width, src.height, src.step * e,
                               {0, 0, src.width, src.height}, dst.px.data(), dst.step * e,
                               dst.width, dst.height, o.xFactor, o.yFactor, o.xShift, o.yShift,
                               src.stride, channels, kindOf<T>(), 0, PRIM_INTER_LINEAR, o.mapping);
}

Options scaleTo(int32_t w, int32_t h, int32_t dw, int32_t dh) {
    Options o;
    o.xFactor = double(dw) / w;
    o.yFactor = double(dh) / h;
    return o;
}

std::vector<int> rowOf(const Image<uint8_t>& img, int32_t y) {
    std::vector<int> out;
    for (int32_t x = 0; x < img.width; ++x) {
        out.push_back(img.at(x, y));
    }
    return out;
}

TEST(ResizeLinear, TwoByTwoToThreeByThreeTruncatesInBothStages) {
    Image<uint8_t> src(2, 2, 1), dst(3, 3, 1);
    src.at(0, 0) = 0, src.at(1, 0) = 100, src.at(0, 1) = 200, src.at(1, 1) = 255;
    ASSERT_EQ(resize(src, dst, 1, scaleTo(2, 2, 3, 3)), PRIM_STS_OK);
    EXPECT_EQ(rowOf(dst, 0), (std::vector<int>{0, 50, 100}));
    EXPECT_EQ(rowOf(dst, 1), (std::vector<int>{100, 138, 177}));
    EXPECT_EQ(rowOf(dst, 2), (std::vector<int>{200, 227, 255}));
    // 0 and 255 at weight 8192: (255 x 64 x 8192) >> 20 = 127, not 128.
    src.at(0, 0) = src.at(0, 1) = 0;
    src.at(1, 0) = src.at(1, 1) = 255;
    ASSERT_EQ(resize(src, dst, 1, scaleTo(2, 2, 3, 3)), PRIM_STS_OK);
    for (int32_t y = 0; y < 3; ++y) {
        EXPECT_EQ(rowOf(dst, y), (std::vector<int>{0, 127, 255}));
    }
}

TEST(ResizeLinear, SaturatedSamplesStaySaturated) {
    for (double f : {0.37, 0.5, 1.0, 1.3, 2.9}) {
        Image<uint8_t> src(23, 17, 1), dst(int32_t(23 * f), int32_t(17 * f), 1);
        std::fill(src.px.begin(), src.px.end(), 255);
        ASSERT_EQ(resize(src, dst, 1, Options{f, f}), PRIM_STS_OK);
        for (int32_t y = 0; y < dst.height; ++y) {
            for (int32_t x = 0; x < dst.width; ++x) {
                ASSERT_EQ(dst.at(x, y), 255) << f << " at " << x << "," << y;
            }
        }
    }
}

// The 16-bit kernels split each sample so that every factor fits a signed 16-bit multiply;
// the two partial sums truncate separately.
TEST(ResizeLinear, SixteenBitKernelsBlendOnHalves) {
    struct Row {
        uint16_t p, q, a, b, expected;
    };
    const Row rows[] = {
        {65535, 65535, 8192, 8192, 65535},
        {65535, 65535, 1, 16383, 65535},
        {1, 0, 16384, 0, 1},
        {3, 1, 8192, 8192, 2},
        {1, 0, 8192, 8192, 0},
        {65535, 0, 1, 16383, 3},
        {0, 65535, 16384, 0, 0},
        {40001, 20001, 4096, 12288, 25001},
    };
    for (const Row& r : rows) {
        const int32_t off = 0;
        alignas(16) uint16_t w[2] = {r.a, r.b};
        uint16_t src[8] = {r.p, r.q};
        uint16_t out[4] = {};
        primResizeLinearRowH16u_Sse2(src, 1, &off, w, out);
        EXPECT_EQ(out[0], r.expected) << r.p << "," << r.q << " H";
        uint16_t src4[8] = {r.p, r.p, r.p, r.p, r.q, r.q, r.q, r.q};
        primResizeLinearRowH16uC4_Sse2(src4, 1, &off, w, out);
        EXPECT_EQ(out[3], r.expected) << r.p << "," << r.q << " H C4";
        if (r.a + r.b == 16384) {
            uint16_t up = r.p, lo = r.q, d = 0;
            primResizeLinearRowV16u_Sse2(&d, 1, r.b, &up, &lo);
            EXPECT_EQ(d, r.expected) << r.p << "," << r.q << " V";
        }
    }
}

// ---- Layouts ----

struct Layout {
    int32_t channels, stride;
};
constexpr Layout kLayouts[] = {{1, 1}, {3, 3}, {3, 4}, {4, 4}};

template <typename T> bool same(T a, T b) {
    if constexpr (std::is_floating_point_v<T>) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    } else {
        return a == b;
    }
}

// Every interleaved layout gives, channel by channel, what the one-channel path gives for that
// channel alone; a fourth element that is not resized keeps its value.
template <typename T> void checkLayoutsAgainstPlanes(uint32_t seed) {
    std::mt19937 rng(seed);
    const int32_t sizes[][4] = {{19, 13, 41, 29}, {40, 30, 17, 11}, {9, 9, 9, 9}, {33, 2, 5, 7}};
    for (const auto& s : sizes) {
        for (const Layout& l : kLayouts) {
            Image<T> src(s[0], s[1], l.stride), dst(s[2], s[3], l.stride);
            randomise(src, rng, l.stride);
            ASSERT_EQ(resize(src, dst, l.channels, scaleTo(s[0], s[1], s[2], s[3])), PRIM_STS_OK);
            for (int32_t c = 0; c < l.stride; ++c) {
                Image<T> plane(s[0], s[1], 1), out(s[2], s[3], 1);
                for (int32_t y = 0; y < s[1]; ++y) {
                    for (int32_t x = 0; x < s[0]; ++x) {
                        plane.at(x, y) = src.at(x, y, c);
                    }
                }
                ASSERT_EQ(resize(plane, out, 1, scaleTo(s[0], s[1], s[2], s[3])), PRIM_STS_OK);
                for (int32_t y = 0; y < s[3]; ++y) {
                    for (int32_t x = 0; x < s[2]; ++x) {
                        T want = c < l.channels ? out.at(x, y) : sentinel<T>();
                        ASSERT_TRUE(same(dst.at(x, y, c), want))
                            << l.channels << "/" << l.stride << " channel " << c << " at " << x
                            << "," << y << " size " << s[0] << "x" << s[1];
                    }
                }
            }
        }
    }
}

TEST(ResizeLinear, InterleavedLayoutsMatchTheOneChannelPathPerChannel) {
    checkLayoutsAgainstPlanes<uint8_t>(1);
    checkLayoutsAgainstPlanes<uint16_t>(2);
    checkLayoutsAgainstPlanes<float>(3);
}

template <typename T> void checkIdentity(uint32_t seed) {
    std::mt19937 rng(seed);
    const int32_t sizes[] = {2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 49, 64, 100, 129, 255, 300};
    for (int32_t w : sizes) {
        for (const Layout& l : kLayouts) {
            const int32_t h = 2 + (w * 7) % 23;
            Image<T> src(w, h, l.stride), dst(w, h, l.stride);
            randomise(src, rng, l.stride);
            ASSERT_EQ(resize(src, dst, l.channels, Options{}), PRIM_STS_OK);
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    for (int32_t c = 0; c < l.channels; ++c) {
                        T want = src.at(x, y, c), got = dst.at(x, y, c);
                        if constexpr (std::is_floating_point_v<T>) {
                            // a + (b - a) x t rounds twice, and t is 1.0 on the last column
                            // and within rounding of 0 elsewhere: a few last bits of the larger
                            // tap (1.5e-5 per bit at 255) may move.
                            ASSERT_NEAR(got, want, 6e-5) << w << " at " << x << "," << y;
                        } else {
                            ASSERT_EQ(got, want) << w << "x" << h << " " << l.channels << "/"
                                                 << l.stride << " at " << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

// (W - 1) x (1 / (W - 1)) is not always 1.0: without the 1e-7 lift before truncation positions
// would fall one column short and weights would wrap.
TEST(ResizeLinear, FactorOneIsTheIdentityForEveryKindAndLayout) {
    checkIdentity<uint8_t>(4);
    checkIdentity<uint16_t>(5);
    checkIdentity<float>(6);
}

template <typename T> void checkSingleColumn() {
    for (const Layout& l : kLayouts) {
        std::mt19937 rng(7);
        Image<T> src(10, 6, l.stride), dst(1, 6, l.stride);
        randomise(src, rng, l.stride);
        Options o;
        o.xFactor = 0.05; // 0.5 columns: one, at source column 0
        ASSERT_EQ(resize(src, dst, l.channels, o), PRIM_STS_OK);
        for (int32_t y = 0; y < 6; ++y) {
            for (int32_t c = 0; c < l.stride; ++c) {
                T want = c < l.channels ? src.at(0, y, c) : sentinel<T>();
                EXPECT_TRUE(same(dst.at(0, y, c), want)) << l.channels << "/" << l.stride;
            }
        }
    }
}

TEST(ResizeLinear, DestinationWidthOneTakesTheFirstColumn) {
    checkSingleColumn<uint8_t>();
    checkSingleColumn<uint16_t>();
    checkSingleColumn<float>();
}

// ---- Against the mathematics ----

// Bilinear value at the specified positions j (W - 1) / (S - 1), S = W x factor, with the last
// image row and column taken as they are.
template <typename T> long double closedForm(const Image<T>& src, long double x, long double y) {
    auto axis = [](long double p, int32_t n, int32_t& i, long double& f) {
        p = std::min<long double>(std::max<long double>(p, 0.0L), n - 1);
        i = std::min<int32_t>(int32_t(p), n - 2);
        f = p - i;
    };
    int32_t ix, iy;
    long double fx, fy;
    axis(x, src.width, ix, fx);
    axis(y, src.height, iy, fy);
    long double top = src.at(ix, iy) + (src.at(ix + 1, iy) - (long double)src.at(ix, iy)) * fx;
    long double bottom =
        src.at(ix, iy + 1) + (src.at(ix + 1, iy + 1) - (long double)src.at(ix, iy + 1)) * fx;
    return top + (bottom - top) * fy;
}

template <typename T> void checkClosedForm(uint32_t seed) {
    std::mt19937 rng(seed);
    struct Case {
        int32_t w, h;
        double fx, fy;
    };
    const Case cases[] = {{37, 23, 2.3, 1.7}, {64, 48, 0.41, 0.77},  {101, 7, 0.29, 3.1},
                          {16, 16, 4.0, 0.5}, {720, 8, 0.4888, 1.0}, {5, 90, 13.0, 0.11}};
    for (const Case& k : cases) {
        Image<T> src(k.w, k.h, 1);
        randomise(src, rng, 1);
        const long double sx = (long double)k.w * k.fx, sy = (long double)k.h * k.fy;
        Image<T> dst(std::max(1, int32_t(k.w * k.fx + 1e-7)),
                     std::max(1, int32_t(k.h * k.fy + 1e-7)), 1);
        ASSERT_EQ(resize(src, dst, 1, Options{k.fx, k.fy}), PRIM_STS_OK);
        for (int32_t y = 0; y < dst.height; ++y) {
            for (int32_t x = 0; x < dst.width; ++x) {
                long double px = sx > 1 ? x * (k.w - 1) / (sx - 1) : 0;
                long double py = sy > 1 ? y * (k.h - 1) / (sy - 1) : 0;
                long double exact = closedForm(src, px, py);
                long double got = dst.at(x, y);
                if constexpr (std::is_floating_point_v<T>) {
                    ASSERT_NEAR(double(got), double(exact), 1e-5 * std::max(1.0L, exact))
                        << k.w << "x" << k.h << " at " << x << "," << y;
                } else {
                    // Truncated Q14 weights move a value by at most 255/16384 per stage; the two
                    // truncating stages lower it by less than 1 + 1/64.
                    ASSERT_GE(double(exact - got), -0.05) << k.w << " at " << x << "," << y;
                    ASSERT_LE(double(exact - got), 1.05) << k.w << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(ResizeLinear, CloseToTheExactBilinearUpAndDown) {
    checkClosedForm<uint8_t>(8);
    checkClosedForm<float>(9);
}

// ---- Driver ----

// A first destination row below the region's first source row: the pair is primed from the row
// under it, so rows 2, 3 and 4 come out, not row 0.
TEST(ResizeLinear, TheFirstRowPairIsPrimedFromTheFirstRowOffset) {
    Image<uint8_t> src(4, 8, 1), dst(4, 3, 1);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            src.at(x, y) = uint8_t(10 * y + x);
        }
    }
    Options o;
    o.mapping = PRIM_MAP_STEP;
    o.yShift = 2.0;
    for (const PrimResizeVariant* v : {&primResizeVariant_Sse2, &primResizeVariant_Model}) {
        o.variant = v;
        ASSERT_EQ(resize(src, dst, 1, o), PRIM_STS_OK);
        for (int32_t y = 0; y < 3; ++y) {
            EXPECT_EQ(rowOf(dst, y), rowOf(src, y + 2)) << "row " << y;
        }
    }
}

// Rows far apart (a strong downscale) and rows that repeat (an upscale) exercise every branch
// of the row walk; the intrinsic kernels give the models' bytes on whole pictures.
TEST(ResizeLinear, IntrinsicKernelsGiveTheModelsPictures) {
    std::mt19937 rng(10);
    const int32_t cases[][4] = {{720, 576, 352, 288},
                                {352, 288, 720, 576},
                                {33, 17, 7, 3},
                                {7, 5, 71, 43},
                                {64, 64, 3, 97}};
    for (const auto& c : cases) {
        Image<uint8_t> src(c[0], c[1], 1), want(c[2], c[3], 1), got(c[2], c[3], 1);
        randomise(src, rng, 1);
        Options o = scaleTo(c[0], c[1], c[2], c[3]);
        ASSERT_EQ(resize(src, got, 1, o), PRIM_STS_OK);
        o.variant = &primResizeVariant_Model;
        ASSERT_EQ(resize(src, want, 1, o), PRIM_STS_OK);
        EXPECT_EQ(got.px, want.px) << c[0] << "x" << c[1] << " -> " << c[2] << "x" << c[3];
    }
}

} // namespace
