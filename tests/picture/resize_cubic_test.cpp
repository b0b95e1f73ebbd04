// Cubic resize: the taps at the four integral fractions, the conversion by position in a row,
// the split of three-value pixels, the sliding window against fresh rows, identity at factor 1,
// a closed-form Lagrange bound and clean-up on every failed allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kernels/prim_heap.h"
#include "tests/picture/resize_picture.h"

namespace {

using resizetest::Call;
using resizetest::kLayouts;
using resizetest::Layout;
using resizetest::Picture;

// Four buffered rows, each holding one value repeated (or given values).
struct Rows {
    std::vector<float> r[4];
    Rows(size_t n, float p0, float p1, float p2, float p3) {
        const float p[4] = {p0, p1, p2, p3};
        for (int k = 0; k < 4; ++k) {
            r[k].assign(n, p[k]);
        }
    }
};

TEST(ResizeCubic, IntegralFractionsGiveTheTapsOnBothPaths) {
    // Count 5: values 0-3 four at a time, value 4 one at a time.
    const float taps[][4] = {{0, 255, 0, 255}, {255, 0, 255, 0}, {200, 13, 250, 7}, {9, 9, 9, 9}};
    for (const auto& p : taps) {
        const Rows rows(5, p[0], p[1], p[2], p[3]);
        for (int k = 0; k < 4; ++k) {
            const float t = float(k - 1);
            uint8_t out8[5];
            primResizeCubicRowV8u_Sse2(out8, 5, t, rows.r[0].data(), rows.r[1].data(),
                                       rows.r[2].data(), rows.r[3].data());
            const Rows wide(5, p[0] * 257, p[1] * 257, p[2] * 257, p[3] * 257);
            uint16_t out16[5];
            primResizeCubicRowV16u_Sse2(out16, 5, t, wide.r[0].data(), wide.r[1].data(),
                                        wide.r[2].data(), wide.r[3].data());
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(out8[i], p[k]) << "t " << t << " value " << i;
                EXPECT_EQ(out16[i], p[k] * 257) << "t " << t << " value " << i;
            }
            // The horizontal pass stores floats: the taps within the rounding of the weights.
            const uint8_t src[4] = {uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2]), uint8_t(p[3])};
            const int32_t offsets[5] = {1, 1, 1, 1, 1};
            const float fractions[5] = {t, t, t, t, t};
            float h[5];
            primResizeCubicRowH8u_Sse2(src, 5, offsets, fractions, h);
            for (int i = 0; i < 5; ++i) {
                EXPECT_NEAR(h[i], p[k], 1e-3) << "t " << t << " value " << i;
            }
        }
    }
}

// Rows all equal to v make the cubic v itself, so only the conversion acts.
TEST(ResizeCubic, ConversionRoundsTheFirstFoursAndTruncatesTheRest) {
    struct Row {
        float v;
        int quad8, single8, quad16, single16;
    };
    const Row rows[] = {
        {100.7f, 101, 100, 101, 100},
        {-0.7f, 0, 0, 0, 0},
        {300.2f, 255, 255, 300, 300},
        {70000.4f, 255, 255, 65535, 65535},
    };
    for (const Row& r : rows) {
        const Rows in(12, r.v, r.v, r.v, r.v);
        const float t = 0.3f;
        uint8_t flat8[5];
        uint16_t flat16[5];
        primResizeCubicRowV8u_Sse2(flat8, 5, t, in.r[0].data(), in.r[1].data(), in.r[2].data(),
                                   in.r[3].data());
        primResizeCubicRowV16u_Sse2(flat16, 5, t, in.r[0].data(), in.r[1].data(), in.r[2].data(),
                                    in.r[3].data());
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(flat8[i], i < 4 ? r.quad8 : r.single8) << r.v << " value " << i;
            EXPECT_EQ(flat16[i], i < 4 ? r.quad16 : r.single16) << r.v << " value " << i;
        }
        // Three pixels into four-element pixels: values 0-7 four at a time, value 8 alone; the
        // fourth element of each pixel keeps its value.
        uint8_t ac8[12];
        uint16_t ac16[12];
        std::fill(std::begin(ac8), std::end(ac8), uint8_t(0x5A));
        std::fill(std::begin(ac16), std::end(ac16), uint16_t(0x5A5A));
        primResizeCubicRowV8uAC4_Sse2(ac8, 3, t, in.r[0].data(), in.r[1].data(), in.r[2].data(),
                                      in.r[3].data());
        primResizeCubicRowV16uAC4_Sse2(ac16, 3, t, in.r[0].data(), in.r[1].data(), in.r[2].data(),
                                       in.r[3].data());
        for (int v = 0; v < 9; ++v) {
            const int at = 4 * (v / 3) + v % 3;
            EXPECT_EQ(ac8[at], v < 8 ? r.quad8 : r.single8) << r.v << " value " << v;
            EXPECT_EQ(ac16[at], v < 8 ? r.quad16 : r.single16) << r.v << " value " << v;
        }
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(ac8[4 * p + 3], 0x5A);
            EXPECT_EQ(ac16[4 * p + 3], 0x5A5A);
        }
    }
    // Floats: + 1e-5 on the first four, nothing on the rest; the AC4 float kernel takes every
    // value one at a time.
    const Rows in(12, 2.5f, 2.5f, 2.5f, 2.5f);
    float flat[5], ac[12];
    std::fill(std::begin(ac), std::end(ac), -7.0f);
    primResizeCubicRowV32f_Sse2(flat, 5, 0.3f, in.r[0].data(), in.r[1].data(), in.r[2].data(),
                                in.r[3].data());
    primResizeCubicRowV32fAC4_Sse2(ac, 3, 0.3f, in.r[0].data(), in.r[1].data(), in.r[2].data(),
                                   in.r[3].data());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(flat[i], i < 4 ? 2.5f + 1e-5f : 2.5f) << i;
    }
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(ac[4 * p], 2.5f);
        EXPECT_EQ(ac[4 * p + 2], 2.5f);
        EXPECT_EQ(ac[4 * p + 3], -7.0f);
    }
}

// Taps and a fraction for which the two evaluation orders round to different floats.
constexpr uint8_t kSplitTaps[4] = {0, 0, 0, 235};
constexpr float kSplitFraction = -0.85f;

TEST(ResizeCubic, ThreeValuePixelsSplitByValueNotByPixel) {
    // One channel, width 5: values 0-3 take the four-at-a-time order, value 4 the other.
    const int32_t one[5] = {1, 1, 1, 1, 1};
    const float fractions[5] = {kSplitFraction, kSplitFraction, kSplitFraction, kSplitFraction,
                                kSplitFraction};
    float c1[5];
    primResizeCubicRowH8u_Sse2(kSplitTaps, 5, one, fractions, c1);
    const float quad = c1[0], single = c1[4];
    ASSERT_NE(quad, single) << "the fixture must tell the two orders apart";

    // Three pixels of three channels: values 0-7 four at a time, value 8 alone.
    for (int32_t stride : {3, 4}) {
        std::vector<uint8_t> src(4 * size_t(stride));
        for (int p = 0; p < 4; ++p) {
            for (int c = 0; c < 3; ++c) {
                src[p * stride + c] = kSplitTaps[p];
            }
        }
        const int32_t offsets[3] = {stride, stride, stride};
        float c3[9];
        primResizeCubicRowH8uC3_Sse2(src.data(), 3, stride, offsets, fractions, c3);
        for (int v = 0; v < 9; ++v) {
            EXPECT_EQ(c3[v], v < 8 ? quad : single) << "stride " << stride << " value " << v;
        }
    }
    // Four-element pixels: every 8-bit value one at a time, every float value four at a time.
    std::vector<uint8_t> src4(16);
    std::vector<float> src4f(16);
    for (int p = 0; p < 4; ++p) {
        for (int c = 0; c < 4; ++c) {
            src4[4 * p + c] = kSplitTaps[p];
            src4f[4 * p + c] = kSplitTaps[p];
        }
    }
    const int32_t offsets4[3] = {4, 4, 4};
    float c4[12], c4f[12];
    primResizeCubicRowH8uC4_Sse2(src4.data(), 3, offsets4, fractions, c4);
    primResizeCubicRowH32fC4_Sse2(src4f.data(), 3, offsets4, fractions, c4f);
    for (int v = 0; v < 12; ++v) {
        EXPECT_EQ(c4[v], single) << v;
        EXPECT_EQ(c4f[v], quad) << v;
    }
    // V AC4 float, every value one at a time: the same order as the horizontal tail.
    const Rows rows(9, 0, 0, 0, 235);
    float ac[12];
    primResizeCubicRowV32fAC4_Sse2(ac, 3, kSplitFraction, rows.r[0].data(), rows.r[1].data(),
                                   rows.r[2].data(), rows.r[3].data());
    EXPECT_EQ(ac[0], single);
    EXPECT_EQ(ac[10], single);
}

// ---- The sliding window ----

// The same resize with four fresh horizontal passes for every destination row, using the
// main's own tables and the build's kernels.
template <typename T, typename H, typename V>
std::vector<T> freshRows(const Picture<T>& src, int32_t dw, int32_t dh, double fx, double fy,
                         int32_t dstStep, H hpass, V vpass) {
    const PrimRect region{0, 0, src.width, src.height};
    const PrimResizeGeometry g =
        primResizeGeometry(primResizeVariant_Sse2, src.width, src.height, region, dw, dh, fx, fy,
                           0.0, 0.0, PRIM_INTER_CUBIC, PRIM_MAP_SCALE);
    EXPECT_EQ(g.interpolation, PRIM_INTER_CUBIC);
    PrimResizeTables t;
    EXPECT_EQ(primResizeBuildTables(primResizeVariant_Sse2, g, src.width, src.height, region,
                                    src.step, src.layout.stride, src.layout.channels,
                                    resizetest::kindOf<T>(), 0, &t),
              PRIM_STS_OK);
    std::vector<T> out(size_t(dstStep) * dh, resizetest::sentinel<T>());
    std::vector<float> buf[4];
    for (auto& b : buf) {
        b.assign(4 * size_t(dw) + 16, 0.0f);
    }
    const auto* rf = static_cast<const float*>(t.rowWeights);
    const auto* cf = static_cast<const float*>(t.colWeights);
    for (int32_t i = 0; i < g.y.size; ++i) {
        const T* index = src.planes[0].data() + t.rowOffsets[i];
        for (int k = 0; k < 4; ++k) {
            hpass(index + (k - 1) * src.step, g.x.size, t.colOffsets, cf, buf[k].data());
        }
        vpass(out.data() + size_t(i) * dstStep, g.x.size, rf[i], buf);
    }
    primResizeFreeTables(&t);
    return out;
}

TEST(ResizeCubic, SlidingWindowEqualsFreshRowsForEveryMove) {
    // Moves of zero to several source rows between destination rows, and an image exactly four
    // rows high, whose index row is always row 1.
    struct Row {
        int32_t w, h, dw, dh;
    };
    const Row rows[] = {{9, 23, 13, 40}, {9, 23, 9, 23}, {9, 40, 9, 27},
                        {9, 40, 9, 17},  {9, 50, 9, 14}, {9, 60, 9, 11},
                        {9, 70, 9, 7},   {11, 4, 15, 9}, {11, 4, 7, 3}};
    std::mt19937 rng(7);
    for (const Row& r : rows) {
        const double fx = double(r.dw) / r.w, fy = double(r.dh) / r.h;
        const std::string what = std::to_string(r.h) + " rows to " + std::to_string(r.dh);
        {
            Picture<uint8_t> src(kLayouts[0], r.w, r.h), dst(kLayouts[0], r.dw, r.dh);
            src.randomise(rng, 0.0, 255.0);
            Call c;
            c.xFactor = fx, c.yFactor = fy;
            ASSERT_EQ(resize(src, dst, c), PRIM_STS_OK);
            auto want = freshRows(src, r.dw, r.dh, fx, fy, dst.step, primResizeCubicRowH8u_Sse2,
                                  [](uint8_t* to, int32_t w, float t, std::vector<float>* b) {
                                      primResizeCubicRowV8u_Sse2(to, w, t, b[0].data(), b[1].data(),
                                                                 b[2].data(), b[3].data());
                                  });
            EXPECT_EQ(dst.planes[0], want) << "C1 " << what;
        }
        {
            // Three channels at stride 4: H C3 with the stride, V AC4.
            Picture<uint16_t> src(kLayouts[2], r.w, r.h), dst(kLayouts[2], r.dw, r.dh);
            src.randomise(rng, 0.0, 65535.0);
            Call c;
            c.xFactor = fx, c.yFactor = fy;
            ASSERT_EQ(resize(src, dst, c), PRIM_STS_OK);
            auto want = freshRows(
                src, r.dw, r.dh, fx, fy, dst.step,
                [](const uint16_t* row, int32_t w, const int32_t* o, const float* f, float* out) {
                    primResizeCubicRowH16uC3_Sse2(row, w, 4, o, f, out);
                },
                [](uint16_t* to, int32_t w, float t, std::vector<float>* b) {
                    primResizeCubicRowV16uAC4_Sse2(to, w, t, b[0].data(), b[1].data(), b[2].data(),
                                                   b[3].data());
                });
            EXPECT_EQ(dst.planes[0], want) << "C3 stride 4 " << what;
        }
        {
            // Four channels, float: H C4, flat V over 4 x width values.
            Picture<float> src(kLayouts[3], r.w, r.h), dst(kLayouts[3], r.dw, r.dh);
            src.randomise(rng, -1.0, 1.0);
            Call c;
            c.xFactor = fx, c.yFactor = fy;
            ASSERT_EQ(resize(src, dst, c), PRIM_STS_OK);
            auto want =
                freshRows(src, r.dw, r.dh, fx, fy, dst.step, primResizeCubicRowH32fC4_Sse2,
                          [](float* to, int32_t w, float t, std::vector<float>* b) {
                              primResizeCubicRowV32f_Sse2(to, 4 * w, t, b[0].data(), b[1].data(),
                                                          b[2].data(), b[3].data());
                          });
            EXPECT_EQ(dst.planes[0], want) << "C4 " << what;
        }
    }
}

TEST(ResizeCubic, FactorOneReproducesTheImageInEveryLayout) {
    std::mt19937 rng(1);
    for (const Layout& l : kLayouts) {
        for (int32_t w = 4; w <= 70; ++w) {
            const int32_t h = 4 + (w * 7) % 67;
            Picture<uint8_t> src8(l, w, h), dst8(l, w, h);
            src8.randomise(rng, 0.0, 256.0);
            Picture<uint16_t> src16(l, w, h), dst16(l, w, h);
            src16.randomise(rng, 0.0, 65536.0);
            ASSERT_EQ(resize(src8, dst8, Call{}), PRIM_STS_OK);
            ASSERT_EQ(resize(src16, dst16, Call{}), PRIM_STS_OK);
            // Padding and untouched elements hold the sentinel in both.
            ASSERT_EQ(dst8.planes, src8.planes) << l.name << " " << w << "x" << h;
            ASSERT_EQ(dst16.planes, src16.planes) << l.name << " " << w << "x" << h;
        }
    }
}

// ---- Closed form ----

// Positions and index taps of one axis as the resize defines them for cubic and the scale
// mapping: step (W - 1) x (1 / (S - 1)), the index tap moved inwards at the image's edges.
struct Tap {
    int32_t index; // the second of the four taps
    double t;      // position relative to it
};

std::vector<Tap> cubicTaps(int32_t extent, double factor, int32_t* size) {
    const double s = extent * factor;
    *size = std::max(1, int32_t(s + 1e-7));
    const double step = s > 1.0 ? (extent - 1) * (1.0 / (s - 1.0)) : 0.0;
    std::vector<Tap> taps;
    double p = 0.0;
    for (int32_t j = 0; j < *size; ++j, p += step) {
        const int32_t i = int32_t(p + 1e-7);
        if (i == extent - 1) {
            taps.push_back({i - 2, 2.0});
        } else if (i == 0) {
            taps.push_back({1, p - 1});
        } else if (i == extent - 2) {
            taps.push_back({i - 1, p - (i - 1)});
        } else {
            taps.push_back({i, p - i});
        }
    }
    return taps;
}

// Lagrange basis through -1, 0, 1, 2.
void lagrange(long double t, long double l[4]) {
    l[0] = -t * (t - 1) * (t - 2) / 6;
    l[1] = (t + 1) * (t - 1) * (t - 2) / 2;
    l[2] = -(t + 1) * t * (t - 2) / 2;
    l[3] = (t + 1) * t * (t - 1) / 6;
}

template <typename T>
void checkLagrange(const Layout& l, int32_t w, int32_t h, int32_t dw, int32_t dh,
                   std::mt19937& rng) {
    constexpr bool isFloat = std::is_floating_point_v<T>;
    constexpr double top = std::is_same_v<T, uint8_t> ? 255.0 : 65535.0;
    Picture<T> src(l, w, h), dst(l, dw, dh);
    if (isFloat) {
        src.randomise(rng, -1.0, 1.0);
    } else {
        src.randomise(rng, 0.0, top + 1.0);
    }
    Call c;
    c.xFactor = double(dw) / w, c.yFactor = double(dh) / h;
    ASSERT_EQ(resize(src, dst, c), PRIM_STS_OK);
    int32_t sw = 0, sh = 0;
    const std::vector<Tap> xs = cubicTaps(w, c.xFactor, &sw), ys = cubicTaps(h, c.yFactor, &sh);
    ASSERT_EQ(sw, dw);
    ASSERT_EQ(sh, dh);
    const double lo = isFloat ? -1e-4 : std::is_same_v<T, uint8_t> ? -0.51 : -0.6;
    const double hi = isFloat ? 1e-4 : std::is_same_v<T, uint8_t> ? 1.01 : 1.1;
    for (int32_t y = 0; y < dh; ++y) {
        long double ly[4];
        lagrange(ys[y].t, ly);
        for (int32_t x = 0; x < dw; ++x) {
            long double lx[4];
            lagrange(xs[x].t, lx);
            for (int32_t ch = 0; ch < l.values(); ++ch) {
                long double exact = 0;
                for (int i = 0; i < 4; ++i) {
                    for (int k = 0; k < 4; ++k) {
                        exact +=
                            ly[i] * lx[k] * src.at(xs[x].index - 1 + k, ys[y].index - 1 + i, ch);
                    }
                }
                if (!isFloat) {
                    exact = std::clamp<long double>(exact, 0, top);
                }
                const double d = double(exact - dst.at(x, y, ch));
                ASSERT_TRUE(d >= lo && d <= hi)
                    << l.name << " " << w << "x" << h << " -> " << dw << "x" << dh << " at " << x
                    << "," << y << " channel " << ch << ": exact " << double(exact) << ", got "
                    << +dst.at(x, y, ch);
            }
        }
    }
}

TEST(ResizeCubic, MatchesFourPointLagrangeUpAndDown) {
    const int32_t sizes[][4] = {{17, 13, 31, 29}, {29, 23, 11, 9}, {6, 5, 19, 4}, {40, 9, 7, 20}};
    std::mt19937 rng(2024);
    for (const Layout& l : kLayouts) {
        for (const auto& s : sizes) {
            checkLagrange<uint8_t>(l, s[0], s[1], s[2], s[3], rng);
            checkLagrange<uint16_t>(l, s[0], s[1], s[2], s[3], rng);
            checkLagrange<float>(l, s[0], s[1], s[2], s[3], rng);
        }
    }
}

// ---- Failed allocations ----

// Fails each heap request of a cubic call in turn (offsets, fractions, the four row buffers):
// PRIM_STS_NO_MEMORY, the destination as it was, every block taken given back.
TEST(ResizeCubic, EveryFailedAllocationFreesWhatWasTaken) {
    std::mt19937 rng(3);
    Picture<uint8_t> src(kLayouts[2], 12, 10);
    src.randomise(rng, 0.0, 255.0);
    Call c;
    c.xFactor = c.yFactor = 1.5;
    size_t requests = 0;
    {
        Picture<uint8_t> dst(kLayouts[2], 18, 15);
        PrimHeapRecorder heap;
        ASSERT_EQ(resize(src, dst, c), PRIM_STS_OK);
        requests = heap.requests.size();
        EXPECT_EQ(heap.releases.size(), requests);
    }
    ASSERT_EQ(requests, 8u);
    const Picture<uint8_t> untouched(kLayouts[2], 18, 15);
    for (size_t k = 0; k < requests; ++k) {
        Picture<uint8_t> dst(kLayouts[2], 18, 15);
        PrimHeapRecorder heap;
        heap.failRequest(long(k));
        EXPECT_EQ(resize(src, dst, c), PRIM_STS_NO_MEMORY) << "request " << k;
        EXPECT_EQ(dst.planes, untouched.planes) << "request " << k;
        EXPECT_EQ(heap.requests.size(), k + 1) << "request " << k;
        EXPECT_EQ(heap.releases.size(), k) << "request " << k;
    }
}

} // namespace
