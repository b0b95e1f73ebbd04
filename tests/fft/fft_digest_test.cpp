// Every build of both 1-D families keeps its own output bits: a digest of its
// results over orders 4 to 22 on fixed random input, and of the SSE2/SSE3
// blocked paths that no order of theirs reaches, pinned. The builds round
// differently from one another, so only a pin catches a reordered operation,
// a fused multiply-add or a lost rounding step in one of them.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <vector>

#include "fft/fft_split64f.h"
#include "tests/fft/fft_c32f_builds.h"
#include "tests/fft/fft_split64_builds.h"
#include "tests/fft/fft_test_util.h"
#include "tests/kernels/harness.h"

namespace {

using namespace fft_test;

constexpr int kFirstOrder = 4;
constexpr int kLastOrder = 22;

template <typename T> std::vector<T> fixedSignal(uint64_t seed, std::size_t count) {
    harness::Rng rng(seed);
    std::vector<T> v(count);
    for (T& x : v) {
        x = T(2 * rng.unit() - 1);
    }
    return v;
}

const uint64_t kSplitDigests[] = {0x63798a7d8a6784bdull, 0x5369554bc46ca6b6ull,
                                  0xa1250de0a8a7084full, 0xa1250de0a8a7084full};
const uint64_t kC32Digests[] = {0x103045926c5f2fb7ull, 0xa4c50c6eb0da8fd1ull, 0x1d913aa8f7e02ec7ull,
                                0x1d913aa8f7e02ec7ull};

// Scaled by 1/N, so the scaling members are in the digest too.
TEST(FftDigests, SplitDoubleBuildsKeepTheirBits) {
    for (const SplitBuildEntry& b : kSplitBuilds) {
        if (!harness::processorHas(b.needs)) {
            continue;
        }
        uint64_t all = kFnvStart;
        for (int order = kFirstOrder; order <= kLastOrder; ++order) {
            const std::size_t n = std::size_t(1) << order;
            const std::vector<double> re = fixedSignal<double>(2 * order, n);
            const std::vector<double> im = fixedSignal<double>(2 * order + 1, n);
            std::vector<double> dr(n), di(n);
            PrimFftSpecSplit64f* spec = nullptr;
            ASSERT_EQ(b.init(&spec, order, PRIM_FFT_SCALE_INV, 0), PRIM_STS_OK);
            ASSERT_EQ(b.inv(re.data(), im.data(), dr.data(), di.data(), spec, nullptr),
                      PRIM_STS_OK);
            primFftFreeSplit64f_Generic(spec);
            const uint64_t h = fnv(fnv(kFnvStart, dr.data(), n * 8), di.data(), n * 8);
            std::printf("split %s order %d: %016" PRIx64 "\n", b.name, order, h);
            all = fnv(all, &h, sizeof h);
        }
        EXPECT_EQ(all, kSplitDigests[&b - kSplitBuilds]) << b.name << ": 0x" << std::hex << all;
    }
}

TEST(FftDigests, SinglePrecisionBuildsKeepTheirBits) {
    for (const C32BuildEntry& b : kC32Builds) {
        if (!harness::processorHas(b.needs)) {
            continue;
        }
        uint64_t all = kFnvStart;
        for (int order = kFirstOrder; order <= kLastOrder; ++order) {
            const std::size_t n = std::size_t(1) << order;
            const std::vector<float> x = fixedSignal<float>(100 + order, 2 * n);
            C32SpecPtr spec = makeSpec32(b, order, PRIM_FFT_SCALE_INV);
            const std::vector<float> y = run32(b, spec.get(), x);
            const uint64_t h = fnv(kFnvStart, y.data(), y.size() * 4);
            std::printf("single %s order %d: %016" PRIx64 "\n", b.name, order, h);
            all = fnv(all, &h, sizeof h);
        }
        EXPECT_EQ(all, kC32Digests[&b - kC32Builds]) << b.name << ": 0x" << std::hex << all;
    }
}

uint8_t* align16(std::vector<uint8_t>& v) {
    return v.data() + (16 - reinterpret_cast<uintptr_t>(v.data()) % 16) % 16;
}

// The SSE2/SSE3 blocked paths by direct call on records that hold the tables
// they read: two 8192-point split-double blocks and two 16384-point
// single-precision blocks, each pair joined by one combination stage.
TEST(FftDigests, UnreachedBlockedPathsKeepTheirBits) {
    if (!harness::processorHas(harness::Isa::Sse3)) {
        GTEST_SKIP() << "needs SSE3";
    }
    {
        const int order = 14;
        const int32_t n = 1 << order;
        double* sine = primFftBuildSineTable64f(order);
        PrimFftSpecSplit64f spec{};
        spec.id = PRIM_FFT_ID_SPLIT64F;
        spec.order = order;
        spec.tables[1] = primFftBuildStageTwiddles64fc(13, sine, order);
        spec.tables[2] = primFftBuildQuarterTwiddles64fc(order, sine, order);
        for (PrimFftRadix2LargeSplit64fFn* fn :
             {primFftRadix2LargeSplit64f_Sse2, primFftRadix2LargeSplit64f_Sse3}) {
            std::vector<double> re = fixedSignal<double>(7, n), im = fixedSignal<double>(8, n);
            std::vector<uint8_t> work(16 * 8192 + 16);
            fn(&spec, re.data(), im.data(), n, align16(work));
            EXPECT_EQ(fnv(fnv(kFnvStart, re.data(), n * 8), im.data(), n * 8),
                      0x8a430e1f719b47f2ull);
        }
        primFree(spec.tables[1]);
        primFree(spec.tables[2]);
        primFree(sine);
    }
    {
        const int order = 15;
        const int32_t n = 1 << order;
        float* sine = primFftBuildSineTable32f(order);
        PrimFftSpec spec{};
        spec.id = PRIM_FFT_ID_C32F;
        spec.order = order;
        spec.tables[1] = primFftBuildStageTwiddles32fc(14, sine, order);
        spec.tables[2] = primFftBuildQuarterTwiddles32fc(order, sine, order);
        for (PrimFftRadix2Large32fcFn* fn :
             {primFftRadix2Large32fc_Sse2, primFftRadix2Large32fc_Sse3}) {
            std::vector<float> x = fixedSignal<float>(9, 2 * std::size_t(n));
            std::vector<uint8_t> work(8 * 16384 + 16);
            fn(&spec, x.data(), n, align16(work));
            EXPECT_EQ(fnv(kFnvStart, x.data(), x.size() * 4), 0x5b9118a9ded29b2dull);
        }
        primFree(spec.tables[1]);
        primFree(spec.tables[2]);
        primFree(sine);
    }
}

} // namespace
