// Long-double references for the FFT tests: a naive DFT with exact index
// reduction (every twiddle from the angle n k mod N), a radix-2 transform in
// long double for lengths too long for the naive sum, the real transforms in
// the packed order of the small kernels, and the relative RMS error. Both
// families (double and single precision) check against these.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/fft/fft_test_util.h"

namespace fft_test {

struct LCx {
    long double re = 0;
    long double im = 0;
};

// exp(sign j 2 pi e / c), e reduced exactly first.
inline LCx unitRoot(int64_t e, int64_t c, int sign) {
    e %= c;
    if (c < 4) {
        // c = 1 or 2: the roots are +-1.
        return {(c == 2 && e == 1) ? -1.0L : 1.0L, 0.0L};
    }
    return {refCos(e, c), sign * refSin(e, c)};
}

// y[k] = sum x[n] exp(sign j 2 pi n k / N).
inline std::vector<LCx> naiveDft(const std::vector<LCx>& x, int sign) {
    const int64_t n = int64_t(x.size());
    std::vector<LCx> w(n), y(n);
    for (int64_t e = 0; e < n; ++e) {
        w[e] = unitRoot(e, n, sign);
    }
    for (int64_t k = 0; k < n; ++k) {
        LCx acc;
        for (int64_t j = 0; j < n; ++j) {
            const LCx t = w[(j * k) % n];
            acc.re += x[j].re * t.re - x[j].im * t.im;
            acc.im += x[j].re * t.im + x[j].im * t.re;
        }
        y[k] = acc;
    }
    return y;
}

// The same transform by iterative radix-2 in long double (N a power of two):
// its error is far below a double's resolution up to millions of points.
inline std::vector<LCx> radix2Dft(std::vector<LCx> x, int sign) {
    const int64_t n = int64_t(x.size());
    int bits = 0;
    while ((int64_t(1) << bits) < n) {
        ++bits;
    }
    for (int64_t i = 0; i < n; ++i) {
        const int64_t r = rev(uint32_t(i), bits);
        if (i < r) {
            std::swap(x[i], x[r]);
        }
    }
    std::vector<LCx> w(n / 2 > 0 ? n / 2 : 1);
    for (int64_t e = 0; e < n / 2; ++e) {
        w[e] = unitRoot(e, n, sign);
    }
    for (int64_t len = 2; len <= n; len *= 2) {
        const int64_t step = n / len;
        for (int64_t b = 0; b < n; b += len) {
            for (int64_t k = 0; k < len / 2; ++k) {
                const LCx t = w[k * step];
                const LCx a = x[b + k];
                const LCx c = x[b + k + len / 2];
                const LCx p{c.re * t.re - c.im * t.im, c.re * t.im + c.im * t.re};
                x[b + k] = {a.re + p.re, a.im + p.im};
                x[b + k + len / 2] = {a.re - p.re, a.im - p.im};
            }
        }
    }
    return x;
}

// Inverse-sign transform: naive up to 2^13 points, radix-2 above.
inline std::vector<LCx> inverseDft(const std::vector<LCx>& x) {
    return x.size() <= 8192 ? naiveDft(x, +1) : radix2Dft(x, +1);
}

// Packed spectrum of N real values (X0, X(N/2), Re X1, Im X1, ...; N = 2:
// X0, X1; N = 1: X0) from a full spectrum, and back.
inline std::vector<long double> packSpectrum(const std::vector<LCx>& X) {
    const std::size_t n = X.size();
    if (n == 1) {
        return {X[0].re};
    }
    std::vector<long double> p{X[0].re, X[n / 2].re};
    for (std::size_t k = 1; k < n / 2; ++k) {
        p.push_back(X[k].re);
        p.push_back(X[k].im);
    }
    return p;
}
inline std::vector<LCx> unpackSpectrum(const std::vector<long double>& p) {
    const std::size_t n = p.size();
    std::vector<LCx> X(n);
    X[0] = {p[0], 0};
    if (n == 1) {
        return X;
    }
    X[n / 2] = {p[1], 0};
    for (std::size_t k = 1; k < n / 2; ++k) {
        X[k] = {p[2 * k], p[2 * k + 1]};
        X[n - k] = {p[2 * k], -p[2 * k + 1]};
    }
    return X;
}

// sqrt(sum |got - ref|^2 / sum |ref|^2); 0 when both are zero.
template <typename T>
double relativeRms(const T* gotRe, const T* gotIm, const std::vector<LCx>& ref, long double scale) {
    long double err = 0, norm = 0;
    for (std::size_t k = 0; k < ref.size(); ++k) {
        const long double rr = ref[k].re * scale, ri = ref[k].im * scale;
        const long double dr = static_cast<long double>(gotRe[k]) - rr;
        const long double di = static_cast<long double>(gotIm[k]) - ri;
        err += dr * dr + di * di;
        norm += rr * rr + ri * ri;
    }
    return norm == 0 ? (err == 0 ? 0.0 : INFINITY) : double(sqrtl(err / norm));
}

// What a radix-2 combination joins: n / len adjacent runs of len points, run
// b the transform of x[rev(b) + m n / len], m = 0 .. len - 1 (rev over the
// bits of n / len), so that joining them gives the transform of x.
inline std::vector<LCx> transformedRuns(const std::vector<LCx>& x, int64_t len, int sign) {
    const int64_t n = int64_t(x.size()), runs = n / len;
    int bits = 0;
    while ((int64_t(1) << bits) < runs) {
        ++bits;
    }
    std::vector<LCx> out;
    for (int64_t b = 0; b < runs; ++b) {
        std::vector<LCx> sub(len);
        for (int64_t m = 0; m < len; ++m) {
            sub[m] = x[rev(uint32_t(b), bits) + m * runs];
        }
        const std::vector<LCx> t = naiveDft(sub, sign);
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

// The bound the transforms are held to: 2 units of 2^-53 per stage plus one.
inline double splitTolerance(int order) {
    return 2.0 * std::ldexp(1.0, -53) * (order + 1);
}

} // namespace fft_test
