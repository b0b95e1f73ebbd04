// The single-precision transform at its largest order, 2^27 points, in every
// build, and the orders above it refused with nothing left allocated. Each
// case takes about 2.5 GiB, so the cases run serially and apart from the
// main suite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "tests/fft/fft_c32f_builds.h"
#include "tests/fft/fft_test_util.h"

namespace {

using namespace fft_test;

constexpr int kOrder = kPrimFftC32fMaxOrder;

// A sum of three tones x[n] = sum a_j exp(-j 2 pi f_j n / N), whose inverse
// DFT is N a_j at bin f_j and zero elsewhere. Each root is the product of two
// table entries in double (angle reduced exactly in integers first), far
// below single-precision resolution; the float rounding of the input adds
// about 2^-25 of relative RMS error, well inside the bound.
struct Tone {
    int64_t f;
    double re, im;
};
const Tone kTones[] = {
    {1, 0.5, -0.25}, {12345677, -0.75, 0.125}, {(int64_t(1) << kOrder) - 3, 0.25, 0.5}};

void fillTones(float* x, int order) {
    const int64_t n = int64_t(1) << order;
    const int lowBits = order / 2;
    const int64_t low = int64_t(1) << lowBits, high = n >> lowBits;
    std::vector<double> lr(low), li(low), hr(high), hi(high);
    for (int64_t e = 0; e < low; ++e) {
        lr[e] = double(refCos(e, n)), li[e] = -double(refSin(e, n));
    }
    for (int64_t e = 0; e < high; ++e) {
        hr[e] = double(refCos(e << lowBits, n)), hi[e] = -double(refSin(e << lowBits, n));
    }
    for (int64_t k = 0; k < n; ++k) {
        double sr = 0, si = 0;
        for (const Tone& t : kTones) {
            const int64_t m = (t.f * k) & (n - 1);
            const int64_t a = m & (low - 1), b = m >> lowBits;
            const double wr = lr[a] * hr[b] - li[a] * hi[b];
            const double wi = lr[a] * hi[b] + li[a] * hr[b];
            sr += t.re * wr - t.im * wi;
            si += t.re * wi + t.im * wr;
        }
        x[2 * k] = float(sr), x[2 * k + 1] = float(si);
    }
}

TEST(Fft32Large, LargestOrderInEveryBuild) {
    const int64_t n = int64_t(1) << kOrder;
    for (const C32BuildEntry& b : kC32Builds) {
        if (!harness::processorHas(b.needs)) {
            continue;
        }
        C32SpecPtr spec = makeSpec32(b, kOrder, PRIM_FFT_SCALE_INV);
        ASSERT_TRUE(spec);
        std::vector<float> x(2 * std::size_t(n));
        fillTones(x.data(), kOrder);
        ASSERT_EQ(b.inv(x.data(), x.data(), spec.get(), nullptr), PRIM_STS_OK);
        // With flag 2 the expected spectrum is a_j at f_j.
        long double err = 0, norm = 0;
        for (int64_t k = 0; k < n; ++k) {
            long double rr = 0, ri = 0;
            for (const Tone& t : kTones) {
                if (t.f == k) {
                    rr = t.re, ri = t.im;
                }
            }
            const long double dr = x[2 * k] - rr, di = x[2 * k + 1] - ri;
            err += dr * dr + di * di;
            norm += rr * rr + ri * ri;
        }
        const double rms = double(sqrtl(err / norm));
        std::printf("%s order %d: relative RMS error %.3g (bound %.3g)\n", b.name, kOrder, rms,
                    singleTolerance(kOrder));
        EXPECT_LE(rms, singleTolerance(kOrder)) << b.name;
    }
}

TEST(Fft32Large, OrdersAboveTheRangeTakeNoTables) {
    for (const C32BuildEntry& b : kC32Builds) {
        for (int order = kOrder + 1; order <= 30; ++order) {
            PrimHeapRecorder heap;
            PrimFftSpec* out = nullptr;
            EXPECT_EQ(b.init(&out, order, PRIM_FFT_SCALE_INV, 0), PRIM_STS_NO_MEMORY);
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(liveBlocks(heap), 0u) << b.name << " order " << order;
        }
    }
}

} // namespace
