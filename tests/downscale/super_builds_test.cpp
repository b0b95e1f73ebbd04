// The processor builds of the area-average entry against each other: the SSE3 and SSE builds
// against the SSE2 build bit for bit on random geometry, and the floating-point state every build
// leaves as it found it.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/downscale/super_support.h"

namespace {

using supertest::Build;
using supertest::kBuilds;

constexpr uint8_t kSentinel = 0xC3;

const Build& buildNamed(const char* name) {
    for (const Build& b : kBuilds) {
        if (std::strcmp(b.name, name) == 0) {
            return b;
        }
    }
    ADD_FAILURE() << "no build " << name;
    return kBuilds[0];
}

// Interleaved layouts (channels, stride) and the planar ones (channels, 0).
const std::pair<int32_t, int32_t> kLayouts[] = {{1, 1}, {3, 3}, {3, 4}, {3, 5},
                                                {4, 4}, {3, 0}, {4, 0}};
// Whole, third, fractions near and far from whole numbers: every mode on both axes.
const double kFactors[] = {1.0, 0.5, 0.25, 1.0 / 3, 0.4, 0.37, 0.7, 0.9, 0.1};

// One random call: a region inside a padded image, the same bytes handed to every build given.
struct RandomCall {
    int32_t channels, stride, planes, elementSize;
    int32_t srcW, srcH, srcStep, dstW, dstH, dstStep;
    PrimRect region;
    double fx, fy;
    PrimDataKind kind;
    std::vector<std::vector<uint8_t>> src;

    template <typename T>
    static RandomCall make(std::mt19937& rng, std::pair<int32_t, int32_t> layout, double fx,
                           double fy) {
        RandomCall c{};
        c.channels = layout.first;
        c.planes = layout.second == 0 ? (c.channels == 3 ? 3 : 4) : 1;
        c.stride = layout.second == 0 ? 1 : layout.second;
        c.elementSize = int32_t(sizeof(T));
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        c.srcW = pick(1, 60);
        c.srcH = pick(1, 30);
        c.region = {pick(0, c.srcW - 1), pick(0, c.srcH - 1), pick(1, 70), pick(1, 40)};
        c.srcStep = (c.srcW * c.stride + pick(0, 5)) * c.elementSize;
        const int32_t rw = std::min(c.region.width, c.srcW - c.region.x);
        const int32_t rh = std::min(c.region.height, c.srcH - c.region.y);
        c.dstW = std::max(1, int(rw * fx + 1e-7)) + pick(0, 1);
        c.dstH = std::max(1, int(rh * fy + 1e-7)) + pick(0, 1);
        c.dstStep = (c.dstW * (layout.second == 0 ? 1 : c.stride) + pick(0, 3)) * c.elementSize;
        c.fx = fx;
        c.fy = fy;
        c.kind = supertest::kindOf<T>();
        for (int32_t p = 0; p < c.planes; ++p) {
            std::vector<T> plane(std::size_t(c.srcStep / c.elementSize) * c.srcH);
            const bool extreme = pick(0, 3) == 0;
            for (T& v : plane) {
                v = extreme ? supertest::maxSample<T>() : supertest::randomSample<T>(rng);
            }
            std::vector<uint8_t> bytes(plane.size() * sizeof(T));
            std::memcpy(bytes.data(), plane.data(), bytes.size());
            c.src.push_back(std::move(bytes));
        }
        return c;
    }

    // Runs the build into fresh sentinel-filled planes; returns the status and the bytes.
    std::pair<PrimStatus, std::vector<std::vector<uint8_t>>> run(const Build& b) const {
        std::vector<std::vector<uint8_t>> dst(
            planes, std::vector<uint8_t>(std::size_t(dstStep) * dstH, kSentinel));
        const void* from[4] = {};
        void* to[4] = {};
        for (int32_t p = 0; p < planes; ++p) {
            from[p] = src[p].data();
            to[p] = dst[p].data();
        }
        const bool planar = planes > 1;
        const PrimStatus s = b.entry(planar ? static_cast<const void*>(from) : from[0], srcW, srcH,
                                     srcStep, region, planar ? static_cast<void*>(to) : to[0],
                                     dstStep, dstW, dstH, fx, fy, stride, channels, kind, planar);
        return {s, std::move(dst)};
    }

    std::string name() const {
        return "kind " + std::to_string(int(kind)) + " C" + std::to_string(channels) + " stride " +
               std::to_string(stride) + " planes " + std::to_string(planes) + " " +
               std::to_string(fx) + " x " + std::to_string(fy) + " src " + std::to_string(srcW) +
               "x" + std::to_string(srcH) + " region " + std::to_string(region.x) + "," +
               std::to_string(region.y) + " " + std::to_string(region.width) + "x" +
               std::to_string(region.height);
    }
};

// The one difference between the SSE and SSE2 builds: with whole boxes a one-channel float
// image is summed down its columns by the shared accumulate loop in the SSE build, row by row
// in single precision, where the SSE2 column sum takes the columns after its last block of 16
// in double.
bool floatColumnSums(const RandomCall& c) {
    const double bw = 1.0 / c.fx, bh = 1.0 / c.fy;
    return c.kind == PRIM_DATA_32F && (c.channels == 1 || c.planes > 1) && bw == std::trunc(bw) &&
           bh == std::trunc(bh);
}

// Same bytes apart from written floats, which keep within a few single-precision steps.
void expectFloatsClose(const std::vector<std::vector<uint8_t>>& got,
                       const std::vector<std::vector<uint8_t>>& want, const std::string& name) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t p = 0; p < got.size(); ++p) {
        ASSERT_EQ(got[p].size(), want[p].size());
        for (std::size_t i = 0; i + 4 <= got[p].size(); i += 4) {
            float g, w;
            std::memcpy(&g, &got[p][i], 4);
            std::memcpy(&w, &want[p][i], 4);
            if (std::memcmp(&g, &w, 4) != 0) {
                ASSERT_NEAR(g, w, 4e-7 * std::fabs(w) + 1e-30) << name << " at " << i / 4;
            }
        }
    }
}

const Build kSse2Model{"sse2 model", primResizeSuper_Sse2Model, &primSuperBuild_Sse2Model};

template <typename T> void expectSameAsSse2(std::mt19937& rng) {
    const Build& sse2 = buildNamed("sse2");
    for (auto layout : kLayouts) {
        for (double fx : kFactors) {
            for (double fy : kFactors) {
                const RandomCall call = RandomCall::make<T>(rng, layout, fx, fy);
                const auto want = call.run(sse2);
                ASSERT_EQ(want.first, PRIM_STS_OK) << call.name();
                // The vector kernels against the plain kernels of the same arithmetic.
                const auto plain = call.run(kSse2Model);
                EXPECT_TRUE(plain == want) << "sse2 model " << call.name();
                for (const char* other : {"sse3", "sse"}) {
                    const auto got = call.run(buildNamed(other));
                    EXPECT_EQ(got.first, want.first) << other << " " << call.name();
                    if (std::strcmp(other, "sse") == 0 && floatColumnSums(call)) {
                        expectFloatsClose(got.second, want.second, call.name());
                        continue;
                    }
                    EXPECT_TRUE(got.second == want.second) << other << " " << call.name();
                }
            }
        }
    }
}

TEST(SuperBuilds, Sse3SseAndTheSse2ModelGiveTheSse2BitsOnRandomGeometry) {
    std::mt19937 rng(41);
    for (int round = 0; round < 4; ++round) {
        expectSameAsSse2<uint8_t>(rng);
        expectSameAsSse2<uint16_t>(rng);
        expectSameAsSse2<float>(rng);
    }
}

struct FpState {
    int round;
    unsigned csr;
    uint16_t x87;
    bool operator==(const FpState&) const = default;
};

// MXCSR without its exception flags: any arithmetic may raise those; the rounding, masks,
// flush-to-zero and denormals-are-zero fields are the state a build must not change.
constexpr unsigned kCsrControl = ~0x3Fu;

FpState fpState() {
    FpState s{std::fegetround(), _mm_getcsr() & kCsrControl, 0};
    __asm__ volatile("fnstcw %0" : "=m"(s.x87));
    return s;
}

void setX87(uint16_t cw) {
    __asm__ volatile("fldcw %0" : : "m"(cw));
}

// Every build, kind, layout and mode, called under the default state and under one with other
// rounding, flush-to-zero and a 53-bit x87 significand: the state after each call is the state
// before it.
TEST(SuperBuilds, FloatingPointStateIsLeftAsFound) {
    const FpState saved = fpState();
    std::mt19937 rng(43);
    for (int changed = 0; changed < 2; ++changed) {
        if (changed) {
            std::fesetround(FE_UPWARD);
            _mm_setcsr(_mm_getcsr() | 0x8000); // flush to zero
            setX87(uint16_t((saved.x87 & ~0x0300) | 0x0200));
        }
        const FpState before = fpState();
        for (const Build& b : kBuilds) {
            for (auto layout : kLayouts) {
                for (double f : {0.5, 0.4}) {
                    for (const RandomCall& call :
                         {RandomCall::make<uint8_t>(rng, layout, f, 1.0 / 3),
                          RandomCall::make<uint16_t>(rng, layout, 0.25, f),
                          RandomCall::make<float>(rng, layout, f, f)}) {
                        (void)call.run(b);
                        const FpState after = fpState();
                        EXPECT_TRUE(after == before) << b.name << " " << call.name();
                    }
                }
            }
        }
    }
    std::fesetround(saved.round);
    _mm_setcsr((_mm_getcsr() & ~kCsrControl) | saved.csr);
    setX87(saved.x87);
    EXPECT_TRUE(fpState() == saved);
}

} // namespace
