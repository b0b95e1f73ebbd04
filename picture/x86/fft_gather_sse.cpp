// The SSE build's gathering inverse FFT routines, written as plain code with the same
// single-precision arithmetic and the same memory layout between steps.
#include <bit>
#include <cstdint>
#include <cstring>

#include "picture/fft_gather.h"

namespace {

struct Cx {
    float re, im;
};

inline Cx operator+(Cx a, Cx b) {
    return {a.re + b.re, a.im + b.im};
}
inline Cx operator-(Cx a, Cx b) {
    return {a.re - b.re, a.im - b.im};
}
inline Cx timesI(Cx a) {
    return {-a.im, a.re};
}
// a times the conjugate of c (the tables hold conjugated factors).
inline Cx timesConj(Cx a, Cx c) {
    return {a.re * c.re + a.im * c.im, a.im * c.re - a.re * c.im};
}

// The values between steps: blocks of four real parts, then four imaginary parts.
inline Cx getBlocked(const float* b, int32_t idx) {
    const float* p = b + 8 * (idx >> 2) + (idx & 3);
    return {p[0], p[4]};
}
inline void putBlocked(float* b, int32_t idx, Cx z) {
    float* p = b + 8 * (idx >> 2) + (idx & 3);
    p[0] = z.re;
    p[4] = z.im;
}

// sqrt(1/2) as the routines hold it (one ulp above the nearest float).
const float kHalfRoot = std::bit_cast<float>(0x3F3504F4u);

// e^(+2 pi i k / 8), k = 0..3, held as (cos, -sin).
inline Cx eighth(int k) {
    const Cx held[4] = {
        {1.0f, -0.0f}, {kHalfRoot, -kHalfRoot}, {0.0f, -1.0f}, {-kHalfRoot, -kHalfRoot}};
    return held[k];
}

// Conjugate of w^(power x k) from the table block starting at vector base.
inline Cx twiddle(const float* table, int32_t base, int32_t k, int power) {
    const float* chunk = table + 4 * (base + 6 * (k >> 2));
    return {chunk[4 * (2 * power - 2) + (k & 3)], chunk[4 * (2 * power - 1) + (k & 3)]};
}

// The 4-point butterfly of the quarters' values at float offset o.
void butterfly(const float* src, int32_t quarterFloats, int32_t o, Cx out[4]) {
    Cx q[4];
    for (int s = 0; s < 4; ++s) {
        const float* p = src + s * quarterFloats + o;
        q[s] = {p[0], p[1]};
    }
    const Cx s02 = q[0] + q[2], d02 = q[0] - q[2], s13 = q[1] + q[3], d13 = q[1] - q[3];
    out[0] = s02 + s13;
    out[1] = d02 + timesI(d13);
    out[2] = s02 - s13;
    out[3] = d02 - timesI(d13);
}

// One radix-4 step over the group of 4 x quarter values starting at value first.
void radix4(float* b, int32_t first, int32_t quarter, const float* table, int32_t base) {
    for (int32_t k = 0; k < quarter; ++k) {
        const int32_t i0 = first + k, i1 = i0 + quarter, i2 = i1 + quarter, i3 = i2 + quarter;
        const Cx g0 = getBlocked(b, i0);
        const Cx t1 = timesConj(getBlocked(b, i2), twiddle(table, base, k, 1));
        const Cx t2 = timesConj(getBlocked(b, i1), twiddle(table, base, k, 2));
        const Cx t3 = timesConj(getBlocked(b, i3), twiddle(table, base, k, 3));
        const Cx a = g0 + t2, d = g0 - t2, s = t1 + t3, e = t1 - t3;
        putBlocked(b, i0, a + s);
        putBlocked(b, i1, d + timesI(e));
        putBlocked(b, i2, a - s);
        putBlocked(b, i3, d - timesI(e));
    }
}

// The record step of one four-offset record into 16 values from value first.
void record16(const float* src, int32_t quarterFloats, const int32_t* r, const float* table,
              float* b, int32_t first) {
    Cx g[4][4];
    for (int s = 0; s < 4; ++s) {
        butterfly(src, quarterFloats, r[s], g[s]);
    }
    for (int s = 0; s < 4; ++s) {
        for (int k = 0; k < 4; ++k) {
            putBlocked(b, first + 4 * s + k, g[s][k]);
        }
    }
    radix4(b, first, 4, table, 0);
}

// The record step of one two-offset record into 8 values from value first.
void record8(const float* src, int32_t quarterFloats, const int32_t* r, float* b, int32_t first) {
    Cx a[4], c[4];
    butterfly(src, quarterFloats, r[0], a);
    butterfly(src, quarterFloats, r[1], c);
    for (int k = 0; k < 4; ++k) {
        const Cx t = timesConj(c[k], eighth(k));
        putBlocked(b, first + k, a[k] + t);
        putBlocked(b, first + 4 + k, a[k] - t);
    }
}

// Runs the record steps over the list; returns the number of values written.
int32_t recordSteps(const float* src, int32_t n, const float* table, const int32_t* records,
                    int offsets, float* b) {
    const int32_t quarterFloats = n / 2; // n / 4 complex values
    int32_t values = 0;
    for (int32_t i = 0; i == 0 || records[offsets * i] > 0; ++i) {
        const int32_t* r = records + offsets * i;
        if (offsets == 4) {
            record16(src, quarterFloats, r, table, b, values);
            values += 16;
        } else {
            record8(src, quarterFloats, r, b, values);
            values += 8;
        }
    }
    return values;
}

// Blocks of four real and four imaginary parts to interleaved pairs; in place when b is out.
void interleave(const float* b, float* out, int32_t values) {
    for (int32_t blk = 0; blk < values / 4; ++blk) {
        float t[8];
        std::memcpy(t, b + 8 * blk, sizeof t);
        for (int k = 0; k < 4; ++k) {
            out[8 * blk + 2 * k] = t[k];
            out[8 * blk + 2 * k + 1] = t[4 + k];
        }
    }
}

bool aligned16(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}

} // namespace

void primFftInvGather32fc_Sse(const float* src, float* dst, int32_t n, const float* twiddles,
                              const int32_t* records, float* work) {
    // An odd log2 n has its one bit at an odd position: 8-value records, passes to 32, 128, 512.
    const bool oddOrder = (uint32_t(n) & 0xAAAAAAAAu) != 0;
    float* b = (aligned16(dst) && dst != src) ? dst : work;
    recordSteps(src, n, twiddles, records, oddOrder ? 2 : 4, b);
    int32_t group = oddOrder ? 8 : 16;
    int32_t base = oddOrder ? 0 : 6;
    while (n / group >= 4) {
        const int32_t length = 4 * group;
        for (int32_t first = 0; first < n; first += length) {
            radix4(b, first, group, twiddles, base);
        }
        base += 6 * (group / 4);
        group = length;
    }
    interleave(b, dst, n);
}

void primFftInv16Gather32fc_Sse(const float* src, float* dst, int32_t n, const float* twiddles,
                                const int32_t* records) {
    const int32_t values = recordSteps(src, n, twiddles, records, 4, dst);
    interleave(dst, dst, values);
}
