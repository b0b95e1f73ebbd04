// Single-precision small-order kernels in every build: the worked values,
// every row against the naive DFT, in place against out of place, the
// transform's use of the two inverse rows, and every build against the
// generic one in the harness.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/fft/fft_c32f_builds.h"
#include "tests/fft/fft_test_util.h"

namespace {

using namespace fft_test;

// Runs row `row`, column `order` of a table on data in the row's layout: for
// complex rows `in` holds 2N floats interleaved (split rows take the first N
// as real parts and the next N as imaginary parts), for real rows N floats.
void runRow(const PrimFftKernelTable& t, int row, int order, const float* in, float* out, float s) {
    const int n = 1 << order;
    const bool scaled = primFftRowScaled(row);
    if (primFftRowLayout(row) == 1) {
        if (scaled) {
            t.kernel<PrimFftSplit32fScaledKernelFn>(row, order)(in, in + n, out, out + n, s);
        } else {
            t.kernel<PrimFftSplit32fKernelFn>(row, order)(in, in + n, out, out + n);
        }
    } else if (scaled) {
        t.kernel<PrimFft32fScaledKernelFn>(row, order)(in, out, s);
    } else {
        t.kernel<PrimFft32fKernelFn>(row, order)(in, out);
    }
}
int floatsOf(int row, int order) {
    return (primFftRowLayout(row) == 2 ? 1 : 2) << order;
}

// The row's data as interleaved complex and back (split rows hold N real
// parts, then N imaginary parts, in the test's buffers).
std::vector<float> toRowLayout(int row, const std::vector<float>& cplx) {
    if (primFftRowLayout(row) != 1) {
        return cplx;
    }
    const std::size_t n = cplx.size() / 2;
    std::vector<float> v(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
        v[k] = cplx[2 * k], v[n + k] = cplx[2 * k + 1];
    }
    return v;
}
std::vector<float> fromRowLayout(int row, const std::vector<float>& v) {
    if (primFftRowLayout(row) != 1) {
        return v;
    }
    const std::size_t n = v.size() / 2;
    std::vector<float> c(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
        c[2 * k] = v[k], c[2 * k + 1] = v[n + k];
    }
    return c;
}

std::vector<float> apply(const C32BuildEntry& b, int row, int order, const std::vector<float>& in,
                         float s = 1.0f) {
    const std::vector<float> x = toRowLayout(row, in);
    std::vector<float> y(x.size());
    runRow(*b.kernels, row, order, x.data(), y.data(), s);
    return fromRowLayout(row, y);
}

const float kC = 0.70710677f;

struct Worked {
    const char* what;
    int row; // complex rows are run in both layouts (row and row + 4)
    int order;
    std::vector<float> in;
    float s;
    std::vector<float> want;
};

// The worked values; each decimal is the float nearest to it.
const Worked kWorked[] = {
    {"1-point copy", PRIM_FFT_ROW_INV_CPLX, 0, {3, -1}, 1, {3, -1}},
    {"1-point scaled", PRIM_FFT_ROW_INV_CPLX_SCALED, 0, {3, -1}, 0.5f, {1.5f, -0.5f}},
    {"2-point inverse", PRIM_FFT_ROW_INV_CPLX, 1, {3, -1, 5, 2}, 1, {8, 1, -2, -3}},
    {"2-point forward", PRIM_FFT_ROW_FWD_CPLX, 1, {3, -1, 5, 2}, 1, {8, 1, -2, -3}},
    {"4-point inverse",
     PRIM_FFT_ROW_INV_CPLX,
     2,
     {1, 0, 2, 0, 3, 0, 4, 0},
     1,
     {10, 0, -2, -2, -2, 0, -2, 2}},
    {"4-point forward",
     PRIM_FFT_ROW_FWD_CPLX,
     2,
     {1, 0, 2, 0, 3, 0, 4, 0},
     1,
     {10, 0, -2, 2, -2, 0, -2, -2}},
    {"8-point impulse at 1",
     PRIM_FFT_ROW_INV_CPLX,
     3,
     {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     1,
     {1, 0, kC, kC, 0, 1, -kC, kC, -1, 0, -kC, -kC, 0, -1, kC, -kC}},
    {"8-point impulse at 0",
     PRIM_FFT_ROW_INV_CPLX,
     3,
     {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     1,
     {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
    {"8-point ramp",
     PRIM_FFT_ROW_INV_CPLX,
     3,
     {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0},
     1,
     {36, 0, -4, -9.656855f, -4, -4, -4, -1.6568542f, -4, 0, -4, 1.6568542f, -4, 4, -4, 9.656855f}},
    {"forward real 4", PRIM_FFT_ROW_FWD_REAL, 2, {1, 2, 3, 4}, 1, {10, -2, -2, 2}},
    {"inverse real 4", PRIM_FFT_ROW_INV_REAL, 2, {10, -2, -2, 2}, 1, {4, 8, 12, 16}},
    {"forward real 8",
     PRIM_FFT_ROW_FWD_REAL,
     3,
     {1, 2, 3, 4, 5, 6, 7, 8},
     1,
     {36, -4, -4, 9.656855f, -4, 4, -4, 1.6568542f}},
    {"inverse real 8",
     PRIM_FFT_ROW_INV_REAL,
     3,
     {36, -4, -4, 9.656855f, -4, 4, -4, 1.6568542f},
     1,
     {8, 16, 24, 32, 40, 48, 56, 64}},
};

TEST(FftSmall32, WorkedValuesInEveryBuild) {
    for (const C32BuildEntry& b : kC32Builds) {
        if (!harness::processorHas(b.needs)) {
            continue;
        }
        for (const Worked& w : kWorked) {
            const bool complex = primFftRowLayout(w.row) == 0;
            for (int row : {w.row, complex ? w.row + 4 : w.row}) {
                const std::vector<float> got = apply(b, row, w.order, w.in, w.s);
                ASSERT_EQ(got.size(), w.want.size());
                for (std::size_t i = 0; i < got.size(); ++i) {
                    // Bits, so every zero must be +0.
                    EXPECT_EQ(bitsOf(got[i]), bitsOf(w.want[i]))
                        << b.name << " " << w.what << " row " << row << " at " << i << ": "
                        << got[i];
                }
            }
        }
    }
}

// The scale multiplies the first-stage values: rounded in the SIMD builds
// before they are combined, so -0.20000002; the generic build's double
// intermediates give -0.2, as the unscaled -2 times s would.
TEST(FftSmall32, ScaledFourPointPinsEachBuildsArithmetic) {
    for (const C32BuildEntry& b : kC32Builds) {
        if (!harness::processorHas(b.needs)) {
            continue;
        }
        for (int row : {PRIM_FFT_ROW_INV_CPLX_SCALED, PRIM_FFT_ROW_INV_SPLIT_SCALED}) {
            const std::vector<float> y = apply(b, row, 2, {1, 0, 2, 0, 3, 0, 4, 0}, 0.1f);
            const float want = b.level == PRIM_LEVEL_GENERIC ? -0.2f : -0.20000002f;
            EXPECT_EQ(bitsOf(y[4]), bitsOf(want)) << b.name << " row " << row << ": " << y[4];
        }
    }
}

// Only the split rows keep their second stage in the output arrays. With points 1, 2^-24, 2^-24
// (the rest 0) the even half's 1 + 2^-24 rounds there to 1 in the generic build before the odd
// half's 2^-24 is added, and the first output rounds to 1 again; the complex rows add in double
// and give 1 + 2^-23. The SIMD builds round every value, so 1 in both layouts.
TEST(FftSmall32, EightPointSplitRowsRoundTheirSecondStage) {
    const float e = 0x1p-24f;
    const std::vector<float> x = {1, 0, e, 0, e, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const C32BuildEntry& b : kC32Builds) {
        if (!harness::processorHas(b.needs)) {
            continue;
        }
        for (int cplxRow : {PRIM_FFT_ROW_FWD_CPLX, PRIM_FFT_ROW_FWD_CPLX_SCALED,
                            PRIM_FFT_ROW_INV_CPLX, PRIM_FFT_ROW_INV_CPLX_SCALED}) {
            const float cplx = b.level == PRIM_LEVEL_GENERIC ? 1 + 2 * e : 1.0f;
            EXPECT_EQ(bitsOf(apply(b, cplxRow, 3, x)[0]), bitsOf(cplx)) << b.name << " " << cplxRow;
            EXPECT_EQ(bitsOf(apply(b, cplxRow + 4, 3, x)[0]), bitsOf(1.0f))
                << b.name << " " << cplxRow + 4;
        }
    }
}

// Every row of every build against the naive DFT of its definition, and in
// place against out of place, on random inputs.
TEST(FftSmall32, EveryRowMatchesTheDftAndRunsInPlace) {
    harness::Rng rng(harness::slotSeed(harness::runSeed(), "FftSmall32.Rows"));
    for (const C32BuildEntry& b : kC32Builds) {
        if (!harness::processorHas(b.needs)) {
            continue;
        }
        for (int row = 0; row < kPrimFftKernelRows; ++row) {
            for (int order = 0; order < kPrimFftKernelOrders; ++order) {
                const int n = 1 << order;
                const float s = primFftRowScaled(row) ? 0.375f : 1.0f;
                const int sign = primFftRowInverse(row) ? +1 : -1;
                std::vector<float> in(floatsOf(row, order));
                for (float& v : in) {
                    v = float(2 * rng.unit() - 1);
                }
                std::vector<LCx> ref;
                std::vector<float> gotRe(n), gotIm(n);
                const std::vector<float> got = apply(b, row, order, in, s);
                if (primFftRowLayout(row) != 2) {
                    ref = naiveDft(asLong32(in), sign);
                    for (int k = 0; k < n; ++k) {
                        gotRe[k] = got[2 * k], gotIm[k] = got[2 * k + 1];
                    }
                } else if (!primFftRowInverse(row)) {
                    std::vector<LCx> x(n);
                    for (int k = 0; k < n; ++k) {
                        x[k] = {in[k], 0};
                    }
                    const std::vector<long double> packed = packSpectrum(naiveDft(x, -1));
                    for (int k = 0; k < n; ++k) {
                        ref.push_back({packed[k], 0});
                        gotRe[k] = got[k];
                    }
                } else {
                    std::vector<long double> p(in.begin(), in.end());
                    ref = naiveDft(unpackSpectrum(p), +1);
                    for (int k = 0; k < n; ++k) {
                        gotRe[k] = got[k];
                        ref[k].im = 0; // real by symmetry
                    }
                }
                EXPECT_LE(relativeRms(gotRe.data(), gotIm.data(), ref, s), singleTolerance(order))
                    << b.name << " row " << row << " order " << order;
                // In place: the output array is the input array.
                std::vector<float> x = toRowLayout(row, in);
                runRow(*b.kernels, row, order, x.data(), x.data(), s);
                EXPECT_TRUE(sameBits32(fromRowLayout(row, x), got))
                    << b.name << " in place, row " << row << " order " << order;
            }
        }
    }
}

// The transform calls the scaled row only when invScaled is set, with the
// spec's factor (s = 0.125 for an order-3 spec with flag 2), and the unscaled
// row otherwise, whatever the factor.
TEST(FftSmall32, TheTransformReachesTheInverseRows) {
    harness::Rng rng(21);
    const std::vector<float> x = randomSignal32(rng, 8);
    for (const C32BuildEntry& b : kC32Builds) {
        if (!harness::processorHas(b.needs)) {
            continue;
        }
        C32SpecPtr inv = makeSpec32(b, 3, PRIM_FFT_SCALE_INV);
        C32SpecPtr fwd = makeSpec32(b, 3, PRIM_FFT_SCALE_FWD);
        EXPECT_EQ(inv->factor, 0.125f);
        EXPECT_TRUE(sameBits32(run32(b, inv.get(), x),
                               apply(b, PRIM_FFT_ROW_INV_CPLX_SCALED, 3, x, 0.125f)))
            << b.name;
        EXPECT_TRUE(sameBits32(run32(b, fwd.get(), x), apply(b, PRIM_FFT_ROW_INV_CPLX, 3, x)))
            << b.name;
    }
}

// The harness: each build's table against the generic one, every row and
// column. The SIMD builds share their arithmetic, so SSE and SSE3 equal SSE2
// bit for bit; against the generic build they are held to the accuracy bound.
using RunRowFn = void(int row, int order, const float* in, float* out, float s);
template <const PrimFftKernelTable* T>
void runTable(int row, int order, const float* in, float* out, float s) {
    runRow(*T, row, order, in, out, s);
}
void checkRows(harness::Check<RunRowFn>& c) {
    for (int row = 0; row < kPrimFftKernelRows; ++row) {
        for (int order = 0; order < kPrimFftKernelOrders; ++order) {
            const std::size_t n = std::size_t(floatsOf(row, order));
            for (harness::Pattern p : harness::kPatterns) {
                harness::Guarded<float> in(n), want(n), got(n), sse2(n);
                harness::fill(c.rng(), in.data(), n, -1e30f, 1e30f, p);
                const float s = 0.3f;
                c.ref()(row, order, in.data(), want.data(), s);
                c.build()(row, order, in.data(), got.data(), s);
                const std::string size =
                    "row" + std::to_string(row) + "_n" + std::to_string(1 << order);
                if (c.level() != PRIM_LEVEL_SSE2) {
                    runTable<&primFftKernelTable32f_Sse2>(row, order, in.data(), sse2.data(), s);
                    c.expectSame(size, sse2, got);
                    continue;
                }
                long double err = 0, norm = 0;
                for (std::size_t k = 0; k < n; ++k) {
                    const long double d = (long double)got[k] - want[k];
                    err += d * d;
                    norm += (long double)want[k] * want[k];
                }
                c.expect(norm == 0 ? err == 0 : sqrtl(err / norm) <= singleTolerance(order), size,
                         "relative RMS difference beyond the bound");
                c.expect(got.guardsIntact(), size, "guard band overwritten");
            }
        }
    }
}
harness::Slot<RunRowFn>
    rowsSlot("primFftKernelTable32f", runTable<&primFftKernelTable32f_Generic>,
             {{"sse2", harness::Isa::Sse2, PRIM_LEVEL_SSE2, runTable<&primFftKernelTable32f_Sse2>},
              {"sse", harness::Isa::Sse, PRIM_LEVEL_SSE, runTable<&primFftKernelTable32f_Sse>},
              {"sse3", harness::Isa::Sse3, PRIM_LEVEL_SSE3, runTable<&primFftKernelTable32f_Sse3>}},
             checkRows);

} // namespace
