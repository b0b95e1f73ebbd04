// Small-order double kernels: the known values bit for bit, every row and
// order against the long-double DFT, and the symmetry and aliasing rules.
#include <gtest/gtest.h>

#include "fft/fft_split64f.h"
#include "tests/fft/fft_reference.h"
#include "tests/kernels/harness.h"

namespace {

using namespace fft_test;

// Checks each kernel table in three ways: exact bits for known values, closeness to the naive
// long-double DFT, and identities between rows. All calls go through runRow, which turns separate
// real and imaginary vectors into the layout a row expects and its output back into complex
// values, so the tests need not know the layout. The first two tests cover all four tables, while
// the last one uses the generic table alone.
const PrimFftKernelTable* const kTables[] = {
    &primFftKernelTable64f_Generic, &primFftKernelTable64f_Sse, &primFftKernelTable64f_Sse2,
    &primFftKernelTable64f_Sse3};

// Runs row/order of a table on complex input x (real rows: x.re only, packed
// on the inverse side) and returns the complex output (real rows: in .re).
std::vector<LCx> runRow(const PrimFftKernelTable& t, int row, int order,
                        const std::vector<double>& re, const std::vector<double>& im, double s,
                        bool inPlace = false) {
    const int n = 1 << order;
    const bool scaled = primFftRowScaled(row);
    // Long double represents every double exactly, so callers can convert back to double and still
    // compare bits, including the sign of a zero.
    std::vector<LCx> out(n);
    switch (primFftRowLayout(row)) {
    case 1: {
        // The kernel works on copies, so an in-place run overwrites these and the caller's vectors
        // can be used again for the next run.
        std::vector<double> sr = re, si = im, dr(n), di(n);
        double* outR = inPlace ? sr.data() : dr.data();
        double* outI = inPlace ? si.data() : di.data();
        if (scaled) {
            t.kernel<PrimFftSplit64fScaledKernelFn>(row, order)(sr.data(), si.data(), outR, outI,
                                                                s);
        } else {
            t.kernel<PrimFftSplit64fKernelFn>(row, order)(sr.data(), si.data(), outR, outI);
        }
        for (int k = 0; k < n; ++k) {
            out[k] = {outR[k], outI[k]};
        }
        break;
    }
    // Interleaved complex rows need 2N doubles, real rows only N. Real rows ignore im, and their
    // inverse side takes re as a packed spectrum.
    case 0:
    case 2: {
        const bool cplx = primFftRowLayout(row) == 0;
        std::vector<double> src(cplx ? 2 * n : n), dst(src.size());
        for (int k = 0; k < n; ++k) {
            if (cplx) {
                src[2 * k] = re[k], src[2 * k + 1] = im[k];
            } else {
                src[k] = re[k];
            }
        }
        double* o = inPlace ? src.data() : dst.data();
        if (scaled) {
            t.kernel<PrimFft64fScaledKernelFn>(row, order)(src.data(), o, s);
        } else {
            t.kernel<PrimFft64fKernelFn>(row, order)(src.data(), o);
        }
        for (int k = 0; k < n; ++k) {
            // Real rows get an imaginary part of zero, so later comparisons of im hold for them
            // without testing anything.
            out[k] = cplx ? LCx{o[2 * k], o[2 * k + 1]} : LCx{o[k], 0};
        }
        break;
    }
    }
    return out;
}

// The double nearest to cos(pi/4), the only twiddle value in an 8-point transform besides 0 and 1,
// up to sign.
const double kC = 0.7071067811865476;

// The values the kernels are specified by, bit for bit (+0 where zero).
TEST(FftSmall64, KnownValuesBitForBit) {
    // The factor s reaches the kernel only on scaled rows, which is why the unscaled cases can
    // leave it at 0.
    struct Case {
        const char* what;
        int row;
        int order;
        std::vector<double> re, im;
        double s;
        std::vector<double> wantRe, wantIm; // wantIm empty for real rows
    };
    const std::vector<double> z8(8, 0.0), one8 = {1, 0, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"2-point inverse", PRIM_FFT_ROW_INV_SPLIT, 1, {3, 5}, {-1, 2}, 0, {8, -2}, {1, -3}},
        {"2-point forward", PRIM_FFT_ROW_FWD_SPLIT, 1, {3, 5}, {-1, 2}, 0, {8, -2}, {1, -3}},
        {"4-point inverse",
         PRIM_FFT_ROW_INV_SPLIT,
         2,
         {1, 2, 3, 4},
         {0, 0, 0, 0},
         0,
         {10, -2, -2, -2},
         {0, -2, 0, 2}},
        {"4-point forward",
         PRIM_FFT_ROW_FWD_SPLIT,
         2,
         {1, 2, 3, 4},
         {0, 0, 0, 0},
         0,
         {10, -2, -2, -2},
         {0, 2, 0, -2}},
        {"8-point impulse at 1",
         PRIM_FFT_ROW_INV_SPLIT,
         3,
         {0, 1, 0, 0, 0, 0, 0, 0},
         z8,
         0,
         {1, kC, 0, -kC, -1, -kC, 0, kC},
         {0, kC, 1, kC, 0, -kC, -1, -kC}},
        {"8-point impulse at 0",
         PRIM_FFT_ROW_INV_SPLIT,
         3,
         one8,
         z8,
         0,
         {1, 1, 1, 1, 1, 1, 1, 1},
         z8},
        {"1-point scaled", PRIM_FFT_ROW_INV_SPLIT_SCALED, 0, {3}, {-2}, 1.0, {3}, {-2}},
        {"1-point scaled by 0.5", PRIM_FFT_ROW_INV_SPLIT_SCALED, 0, {3}, {-2}, 0.5, {1.5}, {-1}},
        {"real forward 4", PRIM_FFT_ROW_FWD_REAL, 2, {1, 2, 3, 4}, {}, 0, {10, -2, -2, 2}, {}},
        {"real inverse 4", PRIM_FFT_ROW_INV_REAL, 2, {10, -2, -2, 2}, {}, 0, {4, 8, 12, 16}, {}},
        {"real forward 8",
         PRIM_FFT_ROW_FWD_REAL,
         3,
         {1, 2, 3, 4, 5, 6, 7, 8},
         {},
         0,
         {36, -4, -4, 9.65685424949238, -4, 4, -4, 1.6568542494923806},
         {}},
        {"real inverse 8",
         PRIM_FFT_ROW_INV_REAL,
         3,
         {36, -4, -4, 9.65685424949238, -4, 4, -4, 1.6568542494923806},
         {},
         0,
         {8, 16, 24, 32, 40, 48, 56, 64},
         {}},
    };
    for (const PrimFftKernelTable* t : kTables) {
        for (const Case& c : cases) {
            const int n = 1 << c.order;
            // Cases for real rows leave im empty; they get N zeros so that runRow is handed
            // full-length vectors either way.
            std::vector<double> im = c.im.empty() ? std::vector<double>(n) : c.im;
            const std::vector<LCx> y = runRow(*t, c.row, c.order, c.re, im, c.s);
            for (int k = 0; k < n; ++k) {
                // Comparing bits is stricter than comparing values: -0 equals +0 as a double but
                // would fail here.
                EXPECT_EQ(bitsOf(double(y[k].re)), bitsOf(c.wantRe[k])) << c.what << " re " << k;
                if (!c.wantIm.empty()) {
                    EXPECT_EQ(bitsOf(double(y[k].im)), bitsOf(c.wantIm[k]))
                        << c.what << " im " << k;
                }
            }
        }
        // The scale goes into the first stage, not onto the outputs.
        std::vector<LCx> y =
            runRow(*t, PRIM_FFT_ROW_INV_SPLIT_SCALED, 2, {1, 2, 3, 4}, {0, 0, 0, 0}, 0.1);
        EXPECT_EQ(double(y[0].re), 1.0);
        // The first-stage sums 1 + 3 and 2 + 4, scaled by 0.1, are 0.4 and 0.6000000000000001, and
        // their difference is this value. Scaling the finished output -2 would give -0.2 instead.
        EXPECT_EQ(double(y[2].re), -0.20000000000000007);
        y = runRow(*t, PRIM_FFT_ROW_INV_SPLIT_SCALED, 3, {1, 2, 3, 4, 5, 6, 7, 8},
                   std::vector<double>(8), 0.35355339059327373);
        // The unscaled imaginary part here is about -9.656854, and the factor is about 1/sqrt(8),
        // giving about -3.4142136. The last digits depend on where the rounding happens.
        EXPECT_EQ(double(y[1].im), -3.414213562373095);
    }
}

// Every row and order against the long-double transform: complex rows with
// their sign, real rows through the packed order, within a few units.
TEST(FftSmall64, EveryRowAndOrderMatchesTheDft) {
    // A fixed seed gives the same inputs on every run, so a failure can be repeated.
    harness::Rng rng(7);
    for (const PrimFftKernelTable* t : kTables) {
        for (int row = 0; row < kPrimFftKernelRows; ++row) {
            for (int order = 0; order < kPrimFftKernelOrders; ++order) {
                const int n = 1 << order;
                const bool real = primFftRowLayout(row) == 2;
                const bool inverse = primFftRowInverse(row);
                // 3/8 is exact in binary, so the kernel and the reference use the same factor.
                // Unscaled rows ignore it, hence 1.0 for the reference.
                const double s = primFftRowScaled(row) ? 0.375 : 1.0;
                std::vector<double> re(n), im(n);
                std::vector<LCx> x(n);
                for (int k = 0; k < n; ++k) {
                    re[k] = 2 * rng.unit() - 1;
                    im[k] = real ? 0.0 : 2 * rng.unit() - 1;
                    x[k] = {re[k], im[k]};
                }
                std::vector<LCx> want;
                if (!real) {
                    want = naiveDft(x, inverse ? +1 : -1);
                } else if (!inverse) {
                    // For N = 4 the packed order is X0, X2, Re X1, Im X1, so the signal 1, 2, 3, 4
                    // becomes 10, -2, -2, 2.
                    const std::vector<long double> p = packSpectrum(naiveDft(x, -1));
                    for (long double v : p) {
                        want.push_back({v, 0});
                    }
                } else {
                    // re holds a packed spectrum: N times the signal.
                    std::vector<long double> p(re.begin(), re.end());
                    // Unpacking restores the mirrored half as conjugates. No 1/N is applied, so
                    // 10, -2, -2, 2 comes back as 4, 8, 12, 16.
                    want = naiveDft(unpackSpectrum(p), +1);
                    // The conjugate symmetry makes the result real; what is left in im is rounding
                    // in the reference, and runRow reports 0 there.
                    for (auto& w : want) {
                        w.im = 0;
                    }
                }
                const std::vector<LCx> got = runRow(*t, row, order, re, im, s);
                for (int k = 0; k < n; ++k) {
                    // An absolute bound that grows with N, because inputs within [-1, 1] can add
                    // up to outputs of size N. For N = 8 it is 64 * 2^-53, about 7.1e-15.
                    const long double tol = 8 * n * std::ldexp(1.0, -53);
                    EXPECT_NEAR(double(got[k].re), double(want[k].re * s), double(tol))
                        << "row " << row << " order " << order << " k " << k;
                    EXPECT_NEAR(double(got[k].im), double(want[k].im * s), double(tol))
                        << "row " << row << " order " << order << " k " << k;
                }
            }
        }
    }
}

// Forward split is inverse with the parts exchanged on both sides, and every
// kernel gives the same bits in place as out of place.
TEST(FftSmall64, ForwardIsSwappedInverseAndInPlaceEqualsOutOfPlace) {
    harness::Rng rng(11);
    const PrimFftKernelTable& t = primFftKernelTable64f_Generic;
    for (int order = 0; order < kPrimFftKernelOrders; ++order) {
        const int n = 1 << order;
        std::vector<double> re(n), im(n);
        for (int k = 0; k < n; ++k) {
            re[k] = 2 * rng.unit() - 1, im[k] = 2 * rng.unit() - 1;
        }
        // Adding scaled to a row number relies on each scaled split row coming directly after its
        // unscaled one.
        for (int scaled = 0; scaled < 2; ++scaled) {
            const auto fwd = runRow(t, PRIM_FFT_ROW_FWD_SPLIT + scaled, order, re, im, 0.3);
            // Here im is passed as the real part and re as the imaginary part. Exchanging the
            // parts before and after a transform reverses the sign of its exponent, so the outputs
            // must match crosswise.
            const auto inv = runRow(t, PRIM_FFT_ROW_INV_SPLIT + scaled, order, im, re, 0.3);
            for (int k = 0; k < n; ++k) {
                // Equal bits, not just close values, so both directions must round in the same
                // places.
                EXPECT_EQ(bitsOf(double(fwd[k].re)), bitsOf(double(inv[k].im)));
                EXPECT_EQ(bitsOf(double(fwd[k].im)), bitsOf(double(inv[k].re)));
            }
        }
        for (int row = 0; row < kPrimFftKernelRows; ++row) {
            // The factor 0.3 is not exact in binary, so the scaled rows really round, and a
            // different order of operations in place could show up in the bits.
            const auto a = runRow(t, row, order, re, im, 0.3, false);
            const auto b = runRow(t, row, order, re, im, 0.3, true);
            for (int k = 0; k < n; ++k) {
                EXPECT_EQ(bitsOf(double(a[k].re)), bitsOf(double(b[k].re))) << "row " << row;
                EXPECT_EQ(bitsOf(double(a[k].im)), bitsOf(double(b[k].im))) << "row " << row;
            }
        }
    }
}

} // namespace
