// Area-average results against a brute-force exact-area reference, and the bounds of what the
// kernels read and write.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "tests/downscale/super_support.h"

namespace {

using supertest::Build;
using supertest::Image;
using supertest::kBuilds;

// `channels` counts the averaged elements and `stride` the elements from one pixel to the next;
// the name appears in failure messages.
struct Layout {
    const char* name;
    int32_t channels;
    int32_t stride;
};
const Layout kLayouts[] = {{"C1", 1, 1}, {"C3", 3, 3}, {"C3 stride 4", 3, 4}, {"C4", 4, 4}};

// Tells whether the exact rounded mean can be demanded. Dividing a whole sum by a power of two is
// exact in binary, so the rounding has one right answer; other areas need an inexact division or
// fractional weights.
bool wholeAndPowerOfTwo(double fx, double fy) {
    const double bw = 1.0 / fx, bh = 1.0 / fy;
    if (bw != std::trunc(bw) || bh != std::trunc(bh)) {
        return false;
    }
    // A power of two shares no bit with its predecessor: 2 x 4 gives 8 & 7 = 0, while 3 x 3 gives
    // 9 & 8 = 8. Factors up to 1 keep the area at 1 or more, so zero does not arise.
    const auto area = uint64_t(bw * bh);
    return (area & (area - 1)) == 0;
}

template <typename T>
void checkAgainstReference(const Build& b, const Layout& l, double fx, double fy,
                           std::mt19937& rng) {
    // Both sizes are prime, so most factors leave a remainder: 23 * 0.5 = 11.5 fits 11 boxes and
    // leaves the last column unused.
    const int32_t sw = 23, sh = 17;
    Image<T> src(sw, sh, l.stride, T(0), 1);
    supertest::randomize(src, l.channels, rng);
    const int32_t w = std::max(1, int(sw * fx + 1e-7)), h = std::max(1, int(sh * fy + 1e-7));
    Image<T> dst(w, h, l.stride, T(0));
    ASSERT_EQ(supertest::runInterleaved(b, src, l.channels, dst, fx, fy), 0);
    const auto exact = supertest::exactMeans(src, l.channels, sw, sh, w, h, fx, fy);
    const bool equal = std::is_integral_v<T> && wholeAndPowerOfTwo(fx, fy);
    // `i` follows the order in which exactMeans appends its values: row, column, channel. The
    // loops below must keep that nesting.
    std::size_t i = 0;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            for (int32_t c = 0; c < l.channels; ++c, ++i) {
                const long double e = exact[i];
                const double got = double(dst.at(x, y, c));
                const std::string at = std::string(b.name) + " " + l.name + " " +
                                       std::to_string(fx) + " x " + std::to_string(fy) + " at " +
                                       std::to_string(x) + "," + std::to_string(y);
                if constexpr (std::is_floating_point_v<T>) {
                    // Float samples lie below 1000, so this allows an absolute error of 0.01.
                    ASSERT_NEAR(got, double(e), 1e-5 * 1000.0) << at;
                } else if (equal) {
                    // Half-up rounding of the exact mean, so 7.5 must give 8.
                    ASSERT_EQ(got, double(std::floor(e + 0.5L))) << at;
                } else {
                    // Rounding alone moves the result by up to 0.5. The rest allows for weight
                    // errors that tip a value near a half to the other neighbour, such as 12 or 13
                    // for 12.5.
                    ASSERT_NEAR(got, double(e), 1.0) << at;
                }
            }
        }
    }
}

TEST(SuperReference, GridOfFactorsKindsLayoutsAndBuilds) {
    // One generator runs through the whole grid, so the samples of a combination depend on those
    // checked before it. Running one alone gives it different pixels.
    std::mt19937 rng(29);
    std::vector<double> factors;
    for (int i = 1; i <= 10; ++i) {
        factors.push_back(i / 10.0);
    }
    factors.push_back(0.25);
    factors.push_back(1.0 / 3);
    factors.push_back(0.125);
    for (const Build& b : kBuilds) {
        for (const Layout& l : kLayouts) {
            for (double fx : factors) {
                for (double fy : factors) {
                    checkAgainstReference<uint8_t>(b, l, fx, fy, rng);
                    checkAgainstReference<uint16_t>(b, l, fx, fy, rng);
                    checkAgainstReference<float>(b, l, fx, fy, rng);
                }
            }
        }
    }
}

// A region inside an image whose surround holds the largest value (or NaN) gives the bytes of a
// tight copy of the region: boxes that reach past the region never read the surround.
template <typename T> void expectSurroundUnread(T poison) {
    // At 0.01 x 0.02 the box is 100 x 50 pixels over a region of 10 x 9, so it reaches far past
    // the region and must be cut to it.
    const double factors[][2] = {{0.7, 0.7},   {0.3, 0.45},    {0.5, 0.5},
                                 {0.01, 0.02}, {1.0 / 3, 0.1}, {0.9, 1.0}};
    std::mt19937 rng(31);
    for (const Build& b : kBuilds) {
        for (const Layout& l : kLayouts) {
            for (const auto& f : factors) {
                // Inside the 17 x 15 image this leaves 3 columns to the left, 4 to the right, 2
                // rows above and 4 below.
                const int32_t rx = 3, ry = 2, rw = 10, rh = 9;
                Image<T> tight(rw, rh, l.stride, T(0));
                supertest::randomize(tight, l.channels, rng);
                Image<T> big(rw + 7, rh + 6, l.stride, poison, 2);
                for (auto& v : big.data) {
                    v = poison;
                }
                for (int32_t y = 0; y < rh; ++y) {
                    for (int32_t x = 0; x < rw; ++x) {
                        for (int32_t c = 0; c < l.stride; ++c) {
                            // Copies whole pixels, including an element that is not a channel, so
                            // both sources agree inside the region.
                            big.at(rx + x, ry + y, c) = tight.at(x, y, c);
                        }
                    }
                }
                const int32_t w = std::max(1, int(rw * f[0] + 1e-7));
                const int32_t h = std::max(1, int(rh * f[1] + 1e-7));
                Image<T> want(w, h, l.stride, T(0)), got(w, h, l.stride, T(0));
                ASSERT_EQ(supertest::runInterleaved(b, tight, l.channels, want, f[0], f[1]), 0);
                ASSERT_EQ(supertest::runInterleaved(b, big, l.channels, got, f[0], f[1],
                                                    {rx, ry, rw, rh}),
                          0);
                // Compares bytes, as NaN is unequal to itself under ==. Neither destination has
                // row padding and both start at zero, so elements that are not channels match as
                // well.
                EXPECT_EQ(
                    std::memcmp(want.data.data(), got.data.data(), want.data.size() * sizeof(T)), 0)
                    << b.name << " " << l.name << " " << f[0] << " x " << f[1];
            }
        }
    }
}

TEST(SuperBounds, SurroundOfTheRegionIsNeverRead) {
    expectSurroundUnread<uint8_t>(255);
    expectSurroundUnread<uint16_t>(65535);
    // NaN is the strictest filler: even a zero weight times NaN gives NaN, whereas a tiny weight
    // on an integer maximum could vanish in rounding.
    expectSurroundUnread<float>(std::numeric_limits<float>::quiet_NaN());
}

// Images that end at their last byte (heap blocks of exactly their size, so AddressSanitizer
// sees any read past them), destinations between guard bands: exactly W x H pixels written.
template <typename T>
void expectTightAndGuarded(const Build& b, int32_t sw, int32_t sh, double fx, double fy,
                           const Layout& l) {
    // No row padding, so the last sample is also the end of the allocation.
    const std::size_t srcCount = std::size_t(sw) * l.stride * sh;
    std::unique_ptr<T[]> src(new T[srcCount]);
    for (std::size_t i = 0; i < srcCount; ++i) {
        // Values run from 0 to 199 and fit all three kinds; neighbours differ, so a shifted read
        // changes the means.
        src[i] = T(i * 7 % 200);
    }
    // The 1e-7 matters for 90 * 0.7, which comes out just below 63 in double and would otherwise
    // truncate to 62.
    const int32_t w = std::max(1, int(sw * fx + 1e-7)), h = std::max(1, int(sh * fy + 1e-7));
    const int32_t dstW = w + 2, dstH = h + 2; // a larger request: only the fitted size is written
    const int32_t dstStepElems = dstW * l.stride + 3;
    std::vector<std::vector<T>> runs;
    // Two runs with different fills: a pixel that was never written keeps 17 in one and 99 in the
    // other, and the comparison at the end catches it.
    for (T fillValue : {T(17), T(99)}) {
        std::vector<T> dst(std::size_t(dstStepElems) * dstH, fillValue);
        ASSERT_EQ(b.entry(src.get(), sw, sh, int32_t(sw * l.stride * sizeof(T)), {0, 0, sw, sh},
                          dst.data(), int32_t(dstStepElems * sizeof(T)), dstW, dstH, fx, fy,
                          l.stride, l.channels, supertest::kindOf<T>(), 0),
                  0);
        for (int32_t y = 0; y < dstH; ++y) {
            for (int32_t e = 0; e < dstStepElems; ++e) {
                // Written elements are the channels of the fitted w x h pixels. The two extra rows
                // and columns, the 3 step elements and any element past the channels must keep the
                // fill.
                const bool written = y < h && e < w * l.stride && e % l.stride < l.channels;
                if (!written) {
                    ASSERT_EQ(dst[std::size_t(y) * dstStepElems + e], fillValue)
                        << b.name << " " << l.name << " " << sw << "x" << sh << " element " << e
                        << " row " << y;
                }
            }
        }
        runs.push_back(std::move(dst));
    }
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t e = 0; e < w * l.stride; ++e) {
            if (e % l.stride < l.channels) {
                const std::size_t at = std::size_t(y) * dstStepElems + e;
                ASSERT_EQ(runs[0][at], runs[1][at]) << b.name << " element " << e;
            }
        }
    }
}

TEST(SuperBounds, TightImagesAndGuardBands) {
    struct Case {
        int32_t w, h;
        double fx, fy;
    };
    // Some boxes exceed the image: 3 x 3 at 0.25 has boxes of 4 x 4, and a factor of 1e-7 spans
    // ten million pixels over 20. Both must give one pixel without reading past the end.
    const Case cases[] = {
        {1, 1, 1.0, 1.0},     {1, 1, 0.3, 0.5},   {1, 9, 1.0, 0.4},
        {9, 1, 0.4, 1.0},     {3, 3, 0.25, 0.25}, {90, 4, 0.7, 0.7},
        {10, 10, 0.29, 0.29}, {7, 5, 0.5, 0.5},   {41, 3, 1.0 / (3 + 1e-9), 1.0 / 3},
        {20, 20, 1e-7, 1e-7}, {17, 17, 0.3, 1.0},
    };
    for (const Build& b : kBuilds) {
        for (const Layout& l : kLayouts) {
            for (const Case& k : cases) {
                expectTightAndGuarded<uint8_t>(b, k.w, k.h, k.fx, k.fy, l);
                expectTightAndGuarded<uint16_t>(b, k.w, k.h, k.fx, k.fy, l);
                expectTightAndGuarded<float>(b, k.w, k.h, k.fx, k.fy, l);
            }
        }
    }
}

// Sums the four channels of the first pixel. As none can exceed 65535, a total of 4 * 65535 proves
// that all four reached it.
uint64_t pixels4(const Image<uint16_t>& im) {
    uint64_t s = 0;
    for (int c = 0; c < 4; ++c) {
        s += im.at(0, 0, c);
    }
    return s;
}

// Boxes far beyond what 32-bit sums hold still give the full-scale mean.
TEST(SuperBounds, LargeBoxesOfFullScaleKeepFullScale) {
    for (const Build& b : kBuilds) {
        // 90000 * 65535 = 5898150000, above the 32-bit limit of 4294967295.
        Image<uint16_t> square(300, 300, 1, 65535);
        Image<uint16_t> one(1, 1, 1, 0);
        ASSERT_EQ(supertest::runInterleaved(b, square, 1, one, 1.0 / 300, 1.0 / 300), 0);
        EXPECT_EQ(one.at(0, 0, 0), 65535) << b.name;

        // The same limit is passed down a single column: 70000 * 65535 = 4587450000.
        Image<uint16_t> column(1, 70000, 1, 65535);
        // Cleared because the previous run left 65535 here, which would hide a call that wrote
        // nothing.
        one.at(0, 0, 0) = 0;
        ASSERT_EQ(supertest::runInterleaved(b, column, 1, one, 1.0, 1.0 / 70000), 0);
        EXPECT_EQ(one.at(0, 0, 0), 65535) << b.name;

        // Passes the limit along one row, separately in four interleaved channels.
        Image<uint16_t> wide(70000, 1, 4, 65535);
        Image<uint16_t> onePixel(1, 1, 4, 0);
        ASSERT_EQ(supertest::runInterleaved(b, wide, 4, onePixel, 1.0 / 70000, 1.0), 0);
        EXPECT_EQ(pixels4(onePixel), 4 * 65535) << b.name;
    }
}

} // namespace
