// Nearest resize: every kind and layout against a brute-force copy, the 0.5 offset of a
// non-integral factor, and the elements a three-channel pixel of stride 4 leaves alone.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/picture/resize_picture.h"

namespace {

using resizetest::Call;
using resizetest::kLayouts;
using resizetest::Layout;
using resizetest::Picture;

// Every element of dst is the source element at (index x, index y) of its channel, or, outside
// the written pixels and channels, the sentinel.
template <typename T>
::testing::AssertionResult copiedFrom(const Picture<T>& src, const Picture<T>& dst,
                                      const std::vector<int32_t>& xs,
                                      const std::vector<int32_t>& ys) {
    Picture<T> want(dst.layout, dst.width, dst.height);
    for (int32_t y = 0; y < int32_t(ys.size()); ++y) {
        for (int32_t x = 0; x < int32_t(xs.size()); ++x) {
            for (int32_t c = 0; c < src.layout.values(); ++c) {
                want.at(x, y, c) = src.at(xs[x], ys[y], c);
            }
        }
    }
    for (size_t p = 0; p < want.planes.size(); ++p) {
        for (size_t i = 0; i < want.planes[p].size(); ++i) {
            if (want.planes[p][i] != dst.planes[p][i]) {
                return ::testing::AssertionFailure()
                       << "plane " << p << " element " << i << ": want " << +want.planes[p][i]
                       << ", got " << +dst.planes[p][i];
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Source index floor(j / factor) for each of size destination samples of an integral factor.
std::vector<int32_t> integralIndices(int32_t size, double factor) {
    std::vector<int32_t> v;
    for (int32_t j = 0; j < size; ++j) {
        v.push_back(factor >= 1.0 ? j / int32_t(factor) : j * int32_t(1.0 / factor));
    }
    return v;
}

int32_t sizeFor(int32_t extent, double factor) {
    return std::max(1, int32_t(extent * factor + 1e-7));
}

template <typename T> void checkIntegral(const Layout& l, double factor, const std::string& what) {
    constexpr int32_t w = 13, h = 11;
    std::mt19937 rng(uint32_t(factor * 1000) + l.channels);
    Picture<T> src(l, w, h);
    src.randomise(rng, 0.0, std::is_same_v<T, uint16_t> ? 65535.0 : 255.0);
    const int32_t dw = sizeFor(w, factor), dh = sizeFor(h, factor);
    // The destination accepts a few more pixels than the mapping writes.
    Picture<T> dst(l, dw + 2, dh + 2);
    Call c;
    c.xFactor = c.yFactor = factor;
    c.interpolation = PRIM_INTER_NEAREST;
    ASSERT_EQ(resize(src, dst, c), PRIM_STS_OK) << what;
    EXPECT_TRUE(copiedFrom(src, dst, integralIndices(dw, factor), integralIndices(dh, factor)))
        << what;
}

TEST(ResizeNearest, IntegralFactorsCopyFromTheFlooredSourceIndex) {
    const double factors[] = {2.0, 3.0, 0.5, 0.25, 1.0};
    for (const Layout& l : kLayouts) {
        for (double f : factors) {
            for (PrimDataKind kind : {PRIM_DATA_8U, PRIM_DATA_16U, PRIM_DATA_32F}) {
                const std::string what = std::string(l.name) + " x" + std::to_string(f) + " kind " +
                                         std::to_string(kind);
                if (kind == PRIM_DATA_8U) {
                    checkIntegral<uint8_t>(l, f, what);
                } else if (kind == PRIM_DATA_16U) {
                    checkIntegral<uint16_t>(l, f, what);
                } else {
                    checkIntegral<float>(l, f, what);
                }
            }
        }
    }
}

// x1.5 is not integral: samples sit at 0.5 + j x (W - 1) / (S - 1), the first and last half a
// pixel inside the ends.
TEST(ResizeNearest, NonIntegralFactorSamplesFromTheHalfPixelOffset) {
    const Layout& l = kLayouts[2]; // three channels at stride 4
    constexpr int32_t w = 10, h = 6;
    std::mt19937 rng(15);
    Picture<uint8_t> src(l, w, h);
    src.randomise(rng, 0.0, 255.0);
    Picture<uint8_t> dst(l, 15, 9);
    Call c;
    c.xFactor = c.yFactor = 1.5;
    c.interpolation = PRIM_INTER_NEAREST;
    ASSERT_EQ(resize(src, dst, c), PRIM_STS_OK);
    auto indices = [](int32_t extent, int32_t size) {
        std::vector<int32_t> v;
        const double step = (extent - 1) * (1.0 / (size - 1.0));
        double p = 0.5;
        for (int32_t j = 0; j < size; ++j, p += step) {
            v.push_back(int32_t(p + 1e-7));
        }
        return v;
    };
    const std::vector<int32_t> xs = indices(w, 15), ys = indices(h, 9);
    EXPECT_EQ(xs, (std::vector<int32_t>{0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 6, 7, 8, 8, 9}));
    EXPECT_TRUE(copiedFrom(src, dst, xs, ys));
}

TEST(ResizeNearest, FourthElementOfAThreeChannelPixelKeepsItsValue) {
    const Layout& l = kLayouts[2];
    Picture<uint16_t> src(l, 7, 5);
    src.fill([](int32_t x, int32_t y, int32_t c) { return uint16_t(1000 * c + 10 * y + x); });
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 7; ++x) {
            src.at(x, y, 3) = 0x7777; // must not travel
        }
    }
    Picture<uint16_t> dst(l, 14, 10);
    Call c;
    c.xFactor = c.yFactor = 2.0;
    c.interpolation = PRIM_INTER_NEAREST;
    ASSERT_EQ(resize(src, dst, c), PRIM_STS_OK);
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 14; ++x) {
            ASSERT_EQ(dst.at(x, y, 3), resizetest::sentinel<uint16_t>()) << x << "," << y;
            ASSERT_EQ(dst.at(x, y, 2), src.at(x / 2, y / 2, 2)) << x << "," << y;
        }
    }
}

// A region inside the image: indices count from its first pixel.
TEST(ResizeNearest, RegionStartsTheCopy) {
    const Layout& l = kLayouts[3];
    std::mt19937 rng(4);
    Picture<float> src(l, 12, 9);
    src.randomise(rng, -1.0, 1.0);
    Picture<float> dst(l, 8, 6);
    Call c;
    c.xFactor = c.yFactor = 2.0;
    c.interpolation = PRIM_INTER_NEAREST;
    c.region = {5, 3, 4, 3};
    ASSERT_EQ(resize(src, dst, c), PRIM_STS_OK);
    EXPECT_TRUE(copiedFrom(src, dst, {5, 5, 6, 6, 7, 7, 8, 8}, {3, 3, 4, 4, 5, 5}));
}

} // namespace
