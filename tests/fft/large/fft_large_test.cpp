// The largest orders, which need gigabytes each, so the cases run serially
// and apart from the main suite: both families at orders 23 to 26, where
// every build runs a two-level plan that no shorter transform reaches, with
// each build's output bits pinned; the single-precision transform at its
// largest order, 2^27 points (about 2.5 GiB a case); and the orders above it
// refused with nothing left allocated.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "tests/fft/fft_c32f_builds.h"
#include "tests/fft/fft_split64_builds.h"
#include "tests/fft/fft_test_util.h"

namespace {

using namespace fft_test;

constexpr int kOrder = kPrimFftC32fMaxOrder;

// A sum of three tones x[n] = sum a_j exp(-j 2 pi f_j n / N), whose inverse
// DFT is N a_j at bin f_j and zero elsewhere. Each root is the product of two
// table entries (angle reduced exactly in integers first, each entry rounded
// once from long double), evaluated in double: about 2^-52 of relative error
// per sample, far inside either family's bound.
struct Tone {
    int64_t f;
    double re, im;
};
std::vector<Tone> tonesOf(int order) {
    const int64_t n = int64_t(1) << order;
    return {{1, 0.5, -0.25}, {12345677 & (n - 1), -0.75, 0.125}, {n - 3, 0.25, 0.5}};
}

// put(k, re, im) receives sample k.
template <typename Put> void fillTones(int order, Put put) {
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
    const std::vector<Tone> tones = tonesOf(order);
    for (int64_t k = 0; k < n; ++k) {
        double sr = 0, si = 0;
        for (const Tone& t : tones) {
            const int64_t m = (t.f * k) & (n - 1);
            const int64_t a = m & (low - 1), b = m >> lowBits;
            const double wr = lr[a] * hr[b] - li[a] * hi[b];
            const double wi = lr[a] * hi[b] + li[a] * hr[b];
            sr += t.re * wr - t.im * wi;
            si += t.re * wi + t.im * wr;
        }
        put(k, sr, si);
    }
}

// Relative RMS error of an output scaled by 1/N against the tones' spectrum;
// at(k) gives output k as a pair of long doubles.
template <typename At> double toneError(int order, At at) {
    const int64_t n = int64_t(1) << order;
    const std::vector<Tone> tones = tonesOf(order);
    long double err = 0, norm = 0;
    for (int64_t k = 0; k < n; ++k) {
        long double rr = 0, ri = 0;
        for (const Tone& t : tones) {
            if (t.f == k) {
                rr = t.re, ri = t.im;
            }
        }
        const auto [gr, gi] = at(k);
        const long double dr = gr - rr, di = gi - ri;
        err += dr * dr + di * di;
        norm += rr * rr + ri * ri;
    }
    return double(sqrtl(err / norm));
}

constexpr int kTwoLevelFirst = 23;
constexpr int kTwoLevelLast = 26;

// Digests of the outputs of orders 23 to 26, by build.
const uint64_t kSplitTwoLevelDigests[] = {0x667b5dd9d0ce24a2ull, 0xd31a6951e1822e1full,
                                          0x2f4e8e4ed61c3a14ull, 0x2f4e8e4ed61c3a14ull};
// The generic digest is that of its roundings as written (see the main
// suite's digests).
const uint64_t kC32TwoLevelDigests[] = {0xfdbe6321ca6274e1ull, 0x2a9be48a4947bdeaull,
                                        0x4230b72c39ee8223ull, 0x4230b72c39ee8223ull};

TEST(FftSplitLarge, TwoLevelOrdersInEveryBuild) {
    for (const SplitBuildEntry& b : kSplitBuilds) {
        if (!harness::processorHas(b.needs)) {
            continue;
        }
        uint64_t all = kFnvStart;
        for (int order = kTwoLevelFirst; order <= kTwoLevelLast; ++order) {
            const std::size_t n = std::size_t(1) << order;
            std::vector<double> re(n), im(n);
            fillTones(order,
                      [&](int64_t k, double r, double i) { re[k] = double(r), im[k] = double(i); });
            PrimFftSpecSplit64f* spec = nullptr;
            ASSERT_EQ(b.init(&spec, order, PRIM_FFT_SCALE_INV, 0), PRIM_STS_OK);
            ASSERT_EQ(b.inv(re.data(), im.data(), re.data(), im.data(), spec, nullptr),
                      PRIM_STS_OK);
            primFftFreeSplit64f_Generic(spec);
            const double rms = toneError(order, [&](int64_t k) {
                return std::pair<long double, long double>(re[k], im[k]);
            });
            const uint64_t h = fnv(fnv(kFnvStart, re.data(), n * 8), im.data(), n * 8);
            std::printf(
                "split %s order %d: relative RMS error %.3g (bound %.3g), digest %016" PRIx64 "\n",
                b.name, order, rms, splitTolerance(order), h);
            EXPECT_LE(rms, splitTolerance(order)) << b.name << " order " << order;
            all = fnv(all, &h, sizeof h);
        }
        EXPECT_EQ(all, kSplitTwoLevelDigests[&b - kSplitBuilds])
            << b.name << ": 0x" << std::hex << all;
    }
}

TEST(Fft32Large, TwoLevelOrdersInEveryBuild) {
    for (const C32BuildEntry& b : kC32Builds) {
        if (!harness::processorHas(b.needs)) {
            continue;
        }
        uint64_t all = kFnvStart;
        for (int order = kTwoLevelFirst; order <= kTwoLevelLast; ++order) {
            const std::size_t n = std::size_t(1) << order;
            std::vector<float> x(2 * n);
            fillTones(order, [&](int64_t k, double r, double i) {
                x[2 * k] = float(r), x[2 * k + 1] = float(i);
            });
            C32SpecPtr spec = makeSpec32(b, order, PRIM_FFT_SCALE_INV);
            ASSERT_TRUE(spec);
            ASSERT_EQ(b.inv(x.data(), x.data(), spec.get(), nullptr), PRIM_STS_OK);
            const double rms = toneError(order, [&](int64_t k) {
                return std::pair<long double, long double>(x[2 * k], x[2 * k + 1]);
            });
            const uint64_t h = fnv(kFnvStart, x.data(), x.size() * 4);
            std::printf(
                "single %s order %d: relative RMS error %.3g (bound %.3g), digest %016" PRIx64 "\n",
                b.name, order, rms, singleTolerance(order), h);
            EXPECT_LE(rms, singleTolerance(order)) << b.name << " order " << order;
            all = fnv(all, &h, sizeof h);
        }
        EXPECT_EQ(all, kC32TwoLevelDigests[&b - kC32Builds]) << b.name << ": 0x" << std::hex << all;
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
        fillTones(kOrder, [&](int64_t k, double r, double i) {
            x[2 * k] = float(r), x[2 * k + 1] = float(i);
        });
        ASSERT_EQ(b.inv(x.data(), x.data(), spec.get(), nullptr), PRIM_STS_OK);
        // With flag 2 the expected spectrum is a_j at f_j.
        const double rms = toneError(kOrder, [&](int64_t k) {
            return std::pair<long double, long double>(x[2 * k], x[2 * k + 1]);
        });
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
