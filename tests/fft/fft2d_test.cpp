// Two-dimensional inverse FFT in every build: accuracy against a row-column
// long-double reference, the exact scaling identity, the H = 1, W = 1, W = 2
// and four-column paths, steps, padding, aliasing and the caller's buffer,
// work size and column spec, statuses in their order with allocation
// failures, the stubs, and every build against the generic one.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <utility>

#include "fft/fft2d.h"
#include "tests/fft/fft_c32f_builds.h"
#include "tests/fft/fft_test_util.h"

namespace {

using namespace fft_test;

struct Fft2dBuildEntry {
    const C32BuildEntry& oneDim;
    PrimFft2dInit32fcFn* init;
    PrimFft2dInv32fcFn* inv;
    PrimFft2dFree32fcFn* free;
};
const Fft2dBuildEntry kBuilds2d[] = {
    {kC32Builds[0], primFft2dInit32fc_Generic, primFft2dInv32fc_Generic, primFft2dFree32fc_Generic},
    {kC32Builds[1], primFft2dInit32fc_Sse, primFft2dInv32fc_Sse, primFft2dFree32fc_Sse},
    {kC32Builds[2], primFft2dInit32fc_Sse2, primFft2dInv32fc_Sse2, primFft2dFree32fc_Sse2},
    {kC32Builds[3], primFft2dInit32fc_Sse3, primFft2dInv32fc_Sse3, primFft2dFree32fc_Sse3},
};

bool available(const Fft2dBuildEntry& b) {
    return harness::processorHas(b.oneDim.needs);
}

struct Spec2dFree {
    void operator()(PrimFft2dSpec* s) const {
        EXPECT_EQ(primFft2dFree32fc_Generic(s), PRIM_STS_OK);
    }
};
using Spec2dPtr = std::unique_ptr<PrimFft2dSpec, Spec2dFree>;

Spec2dPtr make2d(const Fft2dBuildEntry& b, int ox, int oy, int32_t flag, int32_t hint = 0) {
    PrimFft2dSpec* s = nullptr;
    EXPECT_EQ(b.init(&s, ox, oy, flag, hint), PRIM_STS_OK)
        << b.oneDim.name << " " << ox << "x" << oy;
    return Spec2dPtr(s);
}

// Contiguous image (step 8 W) in, contiguous image out.
std::vector<float> run2d(const Fft2dBuildEntry& b, const PrimFft2dSpec* spec,
                         const std::vector<float>& x) {
    std::vector<float> y(x.size());
    const int32_t step = int32_t(8) << spec->orderX;
    EXPECT_EQ(b.inv(x.data(), step, y.data(), step, spec, nullptr), PRIM_STS_OK);
    return y;
}

// Row-column reference: the long-double 1-D transform over every row, then
// over every column.
std::vector<LCx> reference2d(const std::vector<float>& x, int ox, int oy) {
    const int64_t w = int64_t(1) << ox, h = int64_t(1) << oy;
    std::vector<LCx> a = asLong32(x);
    std::vector<LCx> line(w);
    for (int64_t i = 0; i < h; ++i) {
        std::copy(a.begin() + i * w, a.begin() + (i + 1) * w, line.begin());
        line = radix2Dft(line, +1);
        std::copy(line.begin(), line.end(), a.begin() + i * w);
    }
    line.resize(h);
    for (int64_t c = 0; c < w; ++c) {
        for (int64_t i = 0; i < h; ++i) {
            line[i] = a[i * w + c];
        }
        line = radix2Dft(line, +1);
        for (int64_t i = 0; i < h; ++i) {
            a[i * w + c] = line[i];
        }
    }
    return a;
}

std::vector<float> shifted(std::vector<float> v, int shift) {
    for (float& f : v) {
        f = std::ldexp(f, shift);
    }
    return v;
}

double tolerance2d(int ox, int oy) {
    return 4.0 * std::ldexp(1.0, -24) * (ox + oy + 2);
}

// Unscaled output within the bound; flag 2 is exactly the unscaled output
// times 2^-(orderX + orderY), and so is flag 4 (with half the shift) where
// both orders are even; flag 4 with an odd order within the bound of the
// scaled reference. Single rows and columns, two columns, and groups of four:
// (0, 0), (0, k), (k, 0), (1, k), (k, 1) for k up to 10 and the grid
// 2..10 x 2..10 make up every pair of orders 0..10; one case per orderX, so
// that they run side by side.
class Fft2dAccuracy : public testing::TestWithParam<int> {};

TEST_P(Fft2dAccuracy, EveryBuildAndFlagMatchesTheReference) {
    const int ox = GetParam();
    harness::Rng rng(harness::slotSeed(harness::runSeed(), "Fft2d.Accuracy" + std::to_string(ox)));
    for (int oy = 0; oy <= 10; ++oy) {
        const std::vector<float> x = randomSignal32(rng, int64_t(1) << (ox + oy));
        const std::vector<LCx> ref = reference2d(x, ox, oy);
        const double tol = tolerance2d(ox, oy);
        for (const Fft2dBuildEntry& b : kBuilds2d) {
            if (!available(b)) {
                continue;
            }
            const std::string what =
                std::string(b.oneDim.name) + " " + std::to_string(ox) + "x" + std::to_string(oy);
            Spec2dPtr none = make2d(b, ox, oy, PRIM_FFT_SCALE_NONE);
            const std::vector<float> plain = run2d(b, none.get(), x);
            EXPECT_LE(relativeRms32(plain, ref, 1.0L), tol) << what;
            Spec2dPtr inv = make2d(b, ox, oy, PRIM_FFT_SCALE_INV);
            EXPECT_TRUE(sameBits32(run2d(b, inv.get(), x), shifted(plain, -(ox + oy)))) << what;
            Spec2dPtr sqrtSpec = make2d(b, ox, oy, PRIM_FFT_SCALE_SQRT);
            const std::vector<float> y = run2d(b, sqrtSpec.get(), x);
            if (ox % 2 == 0 && oy % 2 == 0) {
                EXPECT_TRUE(sameBits32(y, shifted(plain, -(ox + oy) / 2))) << what << " flag 4";
            } else {
                const long double s = 1.0L / sqrtl(ldexpl(1.0L, ox + oy));
                EXPECT_LE(relativeRms32(y, ref, s), tol) << what << " flag 4";
            }
        }
    }
}
INSTANTIATE_TEST_SUITE_P(OrderX, Fft2dAccuracy, testing::Range(0, 11));

// H = 1 is one row transform and W = 1 one column transform; the direct
// column (steps of 8) and the gathered one (other steps) give the same bits,
// in place too, and leave the padding between elements alone.
TEST(Fft2d, SingleRowAndSingleColumnAreTheOneDimTransform) {
    harness::Rng rng(3);
    for (const Fft2dBuildEntry& b : kBuilds2d) {
        if (!available(b)) {
            continue;
        }
        for (int order : {0, 1, 3, 4, 6, 11}) {
            const int64_t n = int64_t(1) << order;
            const std::vector<float> x = randomSignal32(rng, n);
            C32SpecPtr one = makeSpec32(b.oneDim, order, PRIM_FFT_SCALE_INV);
            const std::vector<float> want = run32(b.oneDim, one.get(), x);
            Spec2dPtr row = make2d(b, order, 0, PRIM_FFT_SCALE_INV);
            Spec2dPtr col = make2d(b, 0, order, PRIM_FFT_SCALE_INV);
            std::vector<float> y(x.size());
            // With one row the steps are not used, whatever they are.
            ASSERT_EQ(b.inv(x.data(), 3, y.data(), 1, row.get(), nullptr), PRIM_STS_OK);
            EXPECT_TRUE(sameBits32(y, want)) << b.oneDim.name << " row " << order;
            ASSERT_EQ(b.inv(x.data(), 8, y.data(), 8, col.get(), nullptr), PRIM_STS_OK);
            EXPECT_TRUE(sameBits32(y, want)) << b.oneDim.name << " direct column " << order;
            std::vector<float> inPlace = x;
            ASSERT_EQ(b.inv(inPlace.data(), 8, inPlace.data(), 8, col.get(), nullptr), PRIM_STS_OK);
            EXPECT_TRUE(sameBits32(inPlace, want)) << b.oneDim.name << " in place " << order;
            for (auto [srcStep, dstStep] : {std::pair{8, 16}, {24, 8}, {12, 20}}) {
                harness::Guarded<float> src(n * srcStep / 4), dst(n * dstStep / 4);
                for (int64_t i = 0; i < n; ++i) {
                    std::memcpy(src.data() + i * srcStep / 4, &x[2 * i], 8);
                }
                ASSERT_EQ(b.inv(src.data(), srcStep, dst.data(), dstStep, col.get(), nullptr),
                          PRIM_STS_OK);
                std::vector<float> got(x.size());
                bool padding = true;
                for (int64_t i = 0; i < n; ++i) {
                    std::memcpy(&got[2 * i], dst.data() + i * dstStep / 4, 8);
                    for (int j = 2; j < dstStep / 4; ++j) {
                        padding &= dst.data()[i * dstStep / 4 + j] == 0.0f;
                    }
                }
                EXPECT_TRUE(sameBits32(got, want)) << b.oneDim.name << " gathered " << order
                                                   << " steps " << srcStep << "/" << dstStep;
                EXPECT_TRUE(padding && dst.guardsIntact() && src.guardsIntact())
                    << b.oneDim.name << " gathered " << order;
            }
        }
    }
}

// Steps beyond 8 W (any multiple of 4) give the contiguous result and leave
// the poisoned padding untouched; src = dst with one step equals out of place.
TEST(Fft2d, PaddedStepsAndInPlaceGiveTheContiguousBits) {
    const float kPoison = std::bit_cast<float>(uint32_t(0x7fc0dead)); // a NaN nothing computes
    auto poisoned = [&](float v) { return bitsOf(v) == bitsOf(kPoison); };
    harness::Rng rng(5);
    for (const Fft2dBuildEntry& b : kBuilds2d) {
        if (!available(b)) {
            continue;
        }
        for (auto [ox, oy] : {std::pair{1, 3}, {2, 2}, {3, 4}, {4, 1}, {5, 5}, {12, 2}}) {
            const int64_t w = int64_t(1) << ox, h = int64_t(1) << oy;
            const std::vector<float> x = randomSignal32(rng, w * h);
            Spec2dPtr spec = make2d(b, ox, oy, PRIM_FFT_SCALE_SQRT);
            const std::vector<float> want = run2d(b, spec.get(), x);
            const int32_t srcStep = int32_t(8 * w + 12), dstStep = int32_t(8 * w + 20);
            std::vector<float> src(h * srcStep / 4, kPoison), dst(h * dstStep / 4, kPoison);
            for (int64_t i = 0; i < h; ++i) {
                std::memcpy(&src[i * srcStep / 4], &x[2 * w * i], 8 * w);
            }
            const std::vector<float> srcCopy = src;
            ASSERT_EQ(b.inv(src.data(), srcStep, dst.data(), dstStep, spec.get(), nullptr),
                      PRIM_STS_OK);
            EXPECT_TRUE(sameBits32(src, srcCopy)) << "the source is only read";
            std::vector<float> got(x.size());
            int64_t touched = 0;
            for (int64_t i = 0; i < h; ++i) {
                std::memcpy(&got[2 * w * i], &dst[i * dstStep / 4], 8 * w);
                touched += std::count_if(dst.begin() + i * dstStep / 4 + 2 * w,
                                         dst.begin() + (i + 1) * dstStep / 4,
                                         [&](float v) { return !poisoned(v); });
            }
            const std::string what =
                std::string(b.oneDim.name) + " " + std::to_string(ox) + "x" + std::to_string(oy);
            EXPECT_TRUE(sameBits32(got, want)) << what;
            EXPECT_EQ(touched, 0) << what;
            ASSERT_EQ(b.inv(src.data(), srcStep, src.data(), srcStep, spec.get(), nullptr),
                      PRIM_STS_OK);
            for (int64_t i = 0; i < h; ++i) {
                std::memcpy(&got[2 * w * i], &src[i * srcStep / 4], 8 * w);
            }
            EXPECT_TRUE(sameBits32(got, want)) << what << " in place";
        }
    }
}

// A caller's buffer at 16 m + 4 is used from 12 bytes on: its prefix stays
// as it was, workSize bytes from the given address suffice, and no block is
// taken.
TEST(Fft2d, CallerBufferIsUsedFromItsSixteenByteBoundary) {
    harness::Rng rng(9);
    for (const Fft2dBuildEntry& b : kBuilds2d) {
        if (!available(b)) {
            continue;
        }
        for (auto [ox, oy] : {std::pair{0, 5}, {1, 4}, {3, 3}, {4, 12}}) {
            Spec2dPtr spec = make2d(b, ox, oy, PRIM_FFT_SCALE_NONE);
            const std::vector<float> x = randomSignal32(rng, int64_t(1) << (ox + oy));
            const std::vector<float> want = run2d(b, spec.get(), x);
            harness::Guarded<uint8_t> work(std::size_t(spec->workSize), 4);
            std::memset(work.data(), 0x5a, work.size());
            std::vector<float> y(2 * x.size());
            const int32_t step = int32_t(8) << ox;
            PrimHeapRecorder heap;
            // W = 1 with other steps gathers into the buffer's start.
            const int32_t srcStep = ox == 0 ? 8 : step;
            ASSERT_EQ(
                b.inv(x.data(), srcStep, y.data(), ox == 0 ? 16 : step, spec.get(), work.data()),
                PRIM_STS_OK);
            const std::string what =
                std::string(b.oneDim.name) + " " + std::to_string(ox) + "x" + std::to_string(oy);
            EXPECT_TRUE(heap.requests.empty()) << what;
            EXPECT_TRUE(work.guardsIntact()) << what;
            EXPECT_EQ(std::count(work.data(), work.data() + 12, uint8_t(0x5a)), 12) << what;
            EXPECT_NE(std::count(work.data() + 12, work.data() + 20, uint8_t(0x5a)), 8) << what;
            if (ox != 0) {
                y.resize(x.size());
                EXPECT_TRUE(sameBits32(y, want)) << what;
            }
        }
    }
}

// The record: orders, hint, the flag and the hint passed to both 1-D specs,
// colSpec null for equal orders (colWork = rowWork), and the work size.
TEST(Fft2d, RecordWorkSizeAndColumnSpec) {
    for (const Fft2dBuildEntry& b : kBuilds2d) {
        for (auto [ox, oy] : {std::pair{0, 0},
                              {3, 3},
                              {5, 5},
                              {12, 12},
                              {16, 16},
                              {4, 9},
                              {9, 4},
                              {16, 2},
                              {2, 16},
                              {1, 0}}) {
            Spec2dPtr spec = make2d(b, ox, oy, PRIM_FFT_SCALE_INV, 7);
            ASSERT_NE(spec, nullptr);
            const std::string what =
                std::string(b.oneDim.name) + " " + std::to_string(ox) + "x" + std::to_string(oy);
            EXPECT_EQ(spec->id, PRIM_FFT_ID_2D32F);
            EXPECT_EQ(spec->orderX, ox);
            EXPECT_EQ(spec->orderY, oy);
            EXPECT_EQ(spec->hint, 7);
            EXPECT_EQ(spec->auxSpec[0], nullptr);
            EXPECT_EQ(spec->auxSpec[1], nullptr);
            ASSERT_NE(spec->rowSpec, nullptr);
            EXPECT_EQ(spec->rowSpec->order, ox);
            EXPECT_EQ(spec->rowSpec->level, b.oneDim.level) << what;
            EXPECT_EQ(spec->rowSpec->invScaled, 1);
            EXPECT_EQ(spec->rowSpec->hint, 7);
            const int64_t rowWork = spec->rowSpec->workSize;
            int64_t colWork = rowWork;
            if (ox == oy) {
                EXPECT_EQ(spec->colSpec, nullptr) << what;
            } else {
                ASSERT_NE(spec->colSpec, nullptr) << what;
                EXPECT_EQ(spec->colSpec->order, oy);
                EXPECT_EQ(spec->colSpec->invScaled, 1);
                EXPECT_EQ(spec->colSpec->hint, 7);
                colWork = spec->colSpec->workSize;
            }
            EXPECT_EQ(spec->workSize, std::max(rowWork, colWork + (int64_t(64) << oy)) + 16)
                << what;
        }
    }
    // A row spec needing more than the columns: the maximum takes it.
    Spec2dPtr wide = make2d(kBuilds2d[2], 16, 1, PRIM_FFT_SCALE_NONE);
    EXPECT_EQ(wide->workSize, wide->rowSpec->workSize + 16);
}

// Init statuses in their order; every allocation failure gives
// PRIM_STS_NO_MEMORY with nothing left and out untouched; column counts
// whose gathered columns exceed 32-bit byte counts are refused right after
// the row spec.
TEST(Fft2d, InitStatusesAndAllocationFailures) {
    for (const Fft2dBuildEntry& b : kBuilds2d) {
        const char* name = b.oneDim.name;
        PrimFft2dSpec* const untouchedOut = reinterpret_cast<PrimFft2dSpec*>(uintptr_t(0x40));
        PrimFft2dSpec* out = untouchedOut;
        EXPECT_EQ(b.init(nullptr, 31, -1, 3, 0), PRIM_STS_NULL_PTR);
        EXPECT_EQ(b.init(&out, 31, 0, 3, 0), PRIM_STS_FFT_ORDER);
        EXPECT_EQ(b.init(&out, 0, 31, 3, 0), PRIM_STS_FFT_ORDER);
        EXPECT_EQ(b.init(&out, -1, 3, 1, 0), PRIM_STS_FFT_ORDER);
        EXPECT_EQ(b.init(&out, 3, -1, 1, 0), PRIM_STS_FFT_ORDER);
        {
            PrimHeapRecorder heap;
            heap.failAll(true);
            EXPECT_EQ(b.init(&out, 3, 4, 3, 0), PRIM_STS_NO_MEMORY) << "hides the bad flag";
        }
        for (int32_t flag : {0, 3, 16}) {
            PrimHeapRecorder heap;
            EXPECT_EQ(b.init(&out, 3, 4, flag, 0), PRIM_STS_FFT_FLAG) << name;
            EXPECT_EQ(heap.requests.size(), 2u) << "the record and the row record";
            EXPECT_EQ(liveBlocks(heap), 0u) << name;
        }
        for (auto [ox, oy] : {std::pair{0, 0}, {3, 3}, {4, 6}, {11, 2}, {2, 13}, {15, 1}}) {
            std::size_t requests = 0;
            {
                PrimHeapRecorder heap;
                Spec2dPtr ok = make2d(b, ox, oy, PRIM_FFT_SCALE_INV);
                requests = heap.requests.size();
            }
            for (std::size_t k = 0; k < requests; ++k) {
                PrimHeapRecorder heap;
                heap.failRequest(long(k));
                EXPECT_EQ(b.init(&out, ox, oy, PRIM_FFT_SCALE_INV, 0), PRIM_STS_NO_MEMORY)
                    << name << " " << ox << "x" << oy << " request " << k;
                EXPECT_EQ(liveBlocks(heap), 0u) << name << " request " << k;
            }
        }
        // orderY 25..27: 64 H bytes do not fit; only the record and the row
        // spec were taken, and both went back. orderX 28: the 1-D limit.
        std::size_t rowRequests = 0;
        {
            PrimHeapRecorder heap;
            C32SpecPtr row = makeSpec32(b.oneDim, 4, PRIM_FFT_SCALE_NONE);
            rowRequests = heap.requests.size();
        }
        for (int oy : {25, 26, 27}) {
            PrimHeapRecorder heap;
            EXPECT_EQ(b.init(&out, 4, oy, PRIM_FFT_SCALE_NONE, 0), PRIM_STS_NO_MEMORY)
                << name << " orderY " << oy;
            EXPECT_EQ(heap.requests.size(), 1 + rowRequests) << "no column spec, orderY " << oy;
            EXPECT_EQ(liveBlocks(heap), 0u);
        }
        {
            PrimHeapRecorder heap;
            EXPECT_EQ(b.init(&out, 28, 2, PRIM_FFT_SCALE_NONE, 0), PRIM_STS_NO_MEMORY) << name;
            EXPECT_EQ(liveBlocks(heap), 0u);
        }
        EXPECT_EQ(out, untouchedOut) << name;
    }
}

// Transform statuses in their order, all before any allocation; a refused
// work block leaves dst as it was; a failing column transform ends the call
// with its status, rows already written, and the block released.
TEST(Fft2d, TransformStatusesAndTheWorkBlock) {
    for (const Fft2dBuildEntry& b : kBuilds2d) {
        if (!available(b)) {
            continue;
        }
        const char* name = b.oneDim.name;
        Spec2dPtr spec = make2d(b, 3, 2, PRIM_FFT_SCALE_NONE);
        std::vector<float> d(64, 1.0f), y(64, 7.0f);
        const Fft2dBuildEntry& other = kBuilds2d[(&b - kBuilds2d + 1) % 4];
        {
            PrimHeapRecorder heap;
            EXPECT_EQ(b.inv(nullptr, 0, nullptr, 0, nullptr, nullptr), PRIM_STS_NULL_PTR);
            EXPECT_EQ(other.inv(nullptr, 0, y.data(), 64, spec.get(), nullptr), PRIM_STS_BAD_SPEC);
            spec->id = PRIM_FFT_ID_AUX32F;
            EXPECT_EQ(b.inv(nullptr, 0, y.data(), 64, spec.get(), nullptr), PRIM_STS_BAD_SPEC);
            spec->id = PRIM_FFT_ID_2D32F;
            EXPECT_EQ(b.inv(nullptr, 0, y.data(), 64, spec.get(), nullptr), PRIM_STS_NULL_PTR);
            EXPECT_EQ(b.inv(d.data(), 0, nullptr, 64, spec.get(), nullptr), PRIM_STS_NULL_PTR);
            EXPECT_EQ(b.inv(d.data(), 0, y.data(), 64, spec.get(), nullptr), PRIM_STS_STEP);
            EXPECT_EQ(b.inv(d.data(), 64, y.data(), -64, spec.get(), nullptr), PRIM_STS_STEP);
            EXPECT_TRUE(heap.requests.empty()) << name;
            heap.failAll(true);
            EXPECT_EQ(b.inv(d.data(), 64, y.data(), 64, spec.get(), nullptr), PRIM_STS_NO_MEMORY);
            EXPECT_EQ(std::count(y.begin(), y.end(), 7.0f), 64) << name;
            heap.failAll(false);
            EXPECT_EQ(b.inv(d.data(), 64, y.data(), 64, spec.get(), nullptr), PRIM_STS_OK);
            EXPECT_EQ(heap.requests.size(), 2u) << name;
            EXPECT_EQ(liveBlocks(heap), 0u) << name;
        }
        // A column record of another kind: the rows are transformed, the
        // first column fails.
        harness::Rng rng(13);
        const std::vector<float> x = randomSignal32(rng, 32);
        spec->colSpec->id = PRIM_FFT_ID_AUX32F;
        std::vector<float> z(64);
        {
            PrimHeapRecorder heap;
            EXPECT_EQ(b.inv(x.data(), 64, z.data(), 64, spec.get(), nullptr), PRIM_STS_BAD_SPEC);
            EXPECT_EQ(heap.requests.size(), 1u) << name;
            EXPECT_EQ(liveBlocks(heap), 0u) << name;
        }
        spec->colSpec->id = PRIM_FFT_ID_C32F;
        C32SpecPtr row = makeSpec32(b.oneDim, 3, PRIM_FFT_SCALE_NONE);
        for (int i = 0; i < 4; ++i) {
            std::vector<float> line(x.begin() + 16 * i, x.begin() + 16 * (i + 1));
            EXPECT_TRUE(sameBits32(std::vector<float>(z.begin() + 16 * i, z.begin() + 16 * (i + 1)),
                                   run32(b.oneDim, row.get(), line)))
                << name << " row " << i;
        }
    }
}

// The stubs jump to the build of the forced level, and a spec made through
// one is transformed and freed through the others.
TEST(Fft2d, StubsReachTheirBuildAtEachLevel) {
    harness::Rng rng(17);
    const std::vector<float> x = randomSignal32(rng, 64);
    for (const Fft2dBuildEntry& b : kBuilds2d) {
        PrimLevelGuard level(b.oneDim.level);
        EXPECT_EQ(primPick(primFft2dInit32fcTable), b.init);
        EXPECT_EQ(primPick(primFft2dInv32fcTable), b.inv);
        EXPECT_EQ(primPick(primFft2dFree32fcTable), b.free);
        if (!available(b)) {
            continue;
        }
        PrimFft2dSpec* spec = nullptr;
        ASSERT_EQ(primFft2dInit32fc(&spec, 4, 2, PRIM_FFT_SCALE_INV, 0), PRIM_STS_OK);
        std::vector<float> y(x.size());
        EXPECT_EQ(primFft2dInv32fc(x.data(), 128, y.data(), 128, spec, nullptr), PRIM_STS_OK);
        EXPECT_TRUE(sameBits32(y, run2d(b, spec, x))) << b.oneDim.name;
        EXPECT_EQ(primFft2dFree32fc(spec), PRIM_STS_OK);
    }
}

// The harness: every build against the generic one on random and extreme
// inputs with padded steps. The builds differ as their 1-D transforms do:
// SSE3 equals SSE2 bit for bit, and SSE equals SSE2 while both orders are at
// most 10; elsewhere they are held to the bound of the difference. Padding
// and guard bands stay as they were.
void checkInv2d(harness::Check<PrimFft2dInv32fcFn>& c) {
    const Fft2dBuildEntry& self = kBuilds2d[c.level() - 1];
    for (auto [ox, oy] : {std::pair{0, 0},
                          {0, 5},
                          {4, 0},
                          {1, 4},
                          {4, 1},
                          {2, 2},
                          {5, 3},
                          {11, 2},
                          {2, 11},
                          {6, 6}}) {
        const int64_t w = int64_t(1) << ox, h = int64_t(1) << oy;
        const int32_t step = int32_t(8 * w + 8);
        Spec2dPtr refSpec = make2d(kBuilds2d[0], ox, oy, PRIM_FFT_SCALE_SQRT);
        Spec2dPtr spec = make2d(self, ox, oy, PRIM_FFT_SCALE_SQRT);
        Spec2dPtr sse2 = make2d(kBuilds2d[2], ox, oy, PRIM_FFT_SCALE_SQRT);
        const std::size_t floats = std::size_t(h) * step / 4;
        for (harness::Pattern p : harness::kPatterns) {
            harness::Guarded<float> src(floats), want(floats), got(floats), same(floats);
            harness::fill(c.rng(), src.data(), floats, -1e18f, 1e18f, p);
            c.ref()(src.data(), step, want.data(), step, refSpec.get(), nullptr);
            ASSERT_EQ(c.build()(src.data(), step, got.data(), step, spec.get(), nullptr),
                      PRIM_STS_OK);
            const std::string size = std::to_string(ox) + "x" + std::to_string(oy);
            if (c.level() == PRIM_LEVEL_SSE3 ||
                (c.level() == PRIM_LEVEL_SSE && ox <= 10 && oy <= 10)) {
                primFft2dInv32fc_Sse2(src.data(), step, same.data(), step, sse2.get(), nullptr);
                c.expectSame(size, same, got);
                continue;
            }
            long double err = 0, norm = 0;
            bool padding = true;
            for (int64_t i = 0; i < h; ++i) {
                for (int64_t k = 0; k < step / 4; ++k) {
                    const float g = got[i * step / 4 + k], r = want[i * step / 4 + k];
                    if (k >= 2 * w) {
                        padding &= g == 0.0f;
                        continue;
                    }
                    err += ((long double)g - r) * ((long double)g - r);
                    norm += (long double)r * r;
                }
            }
            c.expect(norm == 0 ? err == 0 : sqrtl(err / norm) <= 2 * tolerance2d(ox, oy), size,
                     "relative RMS difference beyond the bound");
            c.expect(padding && got.guardsIntact(), size, "padding or guard band overwritten");
        }
    }
}
harness::PrimSlot<PrimFft2dInv32fcFn> inv2dSlot("primFft2dInv32fc", primFft2dInv32fcTable,
                                                primFft2dInv32fc_Generic, checkInv2d);

} // namespace
