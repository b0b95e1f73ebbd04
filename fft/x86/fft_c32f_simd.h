// The vector passes of the single-precision FFT's SSE, SSE2 and SSE3 builds,
// included by each build's own file: four butterflies per vector operation on
// the quad-split layout (every block of four points stored as four real
// parts, then four imaginary parts). Each lane performs the operations of the
// butterfly definition in its grouping, every one rounded to single precision
// as the scalar operation would round it, so the lanes give the scalar bits.
// Only SSE instructions, apart from the SSE3 build's unaligned loads.
#pragma once

#include <xmmintrin.h>
#if defined(__SSE3__)
#include <pmmintrin.h>
#endif

#include <cstdint>
#include <cstring>

#include "fft/x86/fft_simd_cplx.h"

namespace {

namespace c32simd {

// c = 0.70710683 (0x3F3504F4): the SIMD builds' own constant for W8.
constexpr float kW8 = 0.70710683f;
// Prefetch distance of the SSE radix-2 stage, in floats (four cache lines).
constexpr int64_t kPrefetchAhead = 64;

inline bool aligned16(const void* p) {
    return reinterpret_cast<uintptr_t>(p) % 16 == 0;
}

inline __m128 loadU(const float* p) {
#if defined(__SSE3__)
    return _mm_castsi128_ps(_mm_lddqu_si128(reinterpret_cast<const __m128i*>(p)));
#else
    return _mm_loadu_ps(p);
#endif
}

// Two complex floats (8 bytes each, 4-byte aligned) into one vector.
inline __m128 loadPoints(const float* lo, const float* hi) {
    const __m128 v = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(lo));
    return _mm_loadh_pi(v, reinterpret_cast<const __m64*>(hi));
}

// Four floats per vector, SSE.
struct F4 {
    using T = float;
    using Reg = __m128;
    static constexpr int kLanes = 4;
    static Reg add(Reg a, Reg b) { return _mm_add_ps(a, b); }
    static Reg sub(Reg a, Reg b) { return _mm_sub_ps(a, b); }
    static Reg mul(Reg a, Reg b) { return _mm_mul_ps(a, b); }
    static Reg load(const float* p) { return _mm_load_ps(p); }
    static void store(float* p, Reg v) { _mm_store_ps(p, v); }
};
using namespace fftsimd;
// Four points of one quad-split block: lane t is point t.
using Quad = Cv<F4>;
using Four = fftsimd::Four<F4>;

inline Quad loadQuad(const float* p) {
    return load<F4>(p);
}
inline void storeQuad(float* p, Quad q) {
    store<F4>(p, q);
}
inline Quad loadQuadU(const float* p) {
    return {loadU(p), loadU(p + 4)};
}
inline void storeQuadU(float* p, Quad q) {
    _mm_storeu_ps(p, q.re);
    _mm_storeu_ps(p + 4, q.im);
}
// Four interleaved points (re, im, re, im, ...) from or to a quad.
inline Quad loadPointsU(const float* p) {
    const __m128 lo = loadU(p), hi = loadU(p + 4);
    return {_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)),
            _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
}
inline void storePointsU(float* p, Quad q) {
    _mm_storeu_ps(p, _mm_unpacklo_ps(q.re, q.im));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(q.re, q.im));
}

inline void transpose(Quad& a, Quad& b, Quad& c, Quad& d) {
    _MM_TRANSPOSE4_PS(a.re, b.re, c.re, d.re);
    _MM_TRANSPOSE4_PS(a.im, b.im, c.im, d.im);
}

// Where a step writes the quad block of points j .. j+3: into a quad-split
// buffer (aligned or not), or as four interleaved points.
struct QuadSink {
    float* w;
    void put(int64_t j, Quad q) const { storeQuad(w + 2 * j, q); }
};
struct QuadSinkU {
    float* w;
    void put(int64_t j, Quad q) const { storeQuadU(w + 2 * j, q); }
};
struct PointSink {
    float* d;
    void put(int64_t j, Quad q) const { storePointsU(d + 2 * j, q); }
};

// The first sweep on 16 bit-reversed points given as eight vectors of two
// interleaved points, L[2m] = points 4m, 4m+1 and L[2m+1] = points 4m+2,
// 4m+3: the four span-1 butterflies (lane m = group m), then for even orders
// the span-4 radix-4 stage with the first six vectors of the stage table and
// for odd orders the radix-2 stages of span 4 of both 8-point groups with the
// built-in W8 (lane k = butterfly k). Writes `blocks` quad blocks, the
// first at point g, through out.
template <typename Sink>
[[gnu::always_inline]] inline void sweep16(const __m128 L[8], bool odd, const float* ST, Sink out,
                                           int64_t g, int blocks) {
    Quad P[4];
    for (int h = 0; h < 2; ++h) {
        const __m128 u0 = _mm_unpacklo_ps(L[h], L[2 + h]);
        const __m128 u1 = _mm_unpacklo_ps(L[4 + h], L[6 + h]);
        const __m128 u2 = _mm_unpackhi_ps(L[h], L[2 + h]);
        const __m128 u3 = _mm_unpackhi_ps(L[4 + h], L[6 + h]);
        P[2 * h] = {_mm_movelh_ps(u0, u1), _mm_movehl_ps(u1, u0)};
        P[2 * h + 1] = {_mm_movelh_ps(u2, u3), _mm_movehl_ps(u3, u2)};
    }
    Four f = radix4(P[0], P[1], P[2], P[3]);
    transpose(f.o0, f.o1, f.o2, f.o3); // now quad m holds points 4m .. 4m+3
    if (odd) {
        const Quad w8{_mm_setr_ps(1.0f, kW8, 0.0f, -kW8), _mm_setr_ps(0.0f, -kW8, -1.0f, -kW8)};
        const Quad b0 = conjMul(f.o1, w8), b1 = conjMul(f.o3, w8);
        out.put(g, add(f.o0, b0));
        out.put(g + 4, sub(f.o0, b0));
        if (blocks > 2) {
            out.put(g + 8, add(f.o2, b1));
            out.put(g + 12, sub(f.o2, b1));
        }
        return;
    }
    const Quad w1 = loadQuad(ST), w2 = loadQuad(ST + 8), w3 = loadQuad(ST + 16);
    const Four h = radix4(f.o0, conjMul(f.o1, w2), conjMul(f.o2, w1), conjMul(f.o3, w3));
    out.put(g, h.o0);
    out.put(g + 4, h.o1);
    out.put(g + 8, h.o2);
    out.put(g + 12, h.o3);
}

// The whole stage plan from 16 points on: the first sweep into the quad
// buffer w, the radix-4 stages there, the last step (sweep or stage) through
// out. load(g, L) gives the eight input vectors of the sweep step at g.
template <typename Load, typename Sink>
void transform(Load load, float* w, int64_t n, const float* ST, Sink out) {
    const bool odd = oddOrder(n);
    int64_t s = odd ? 8 : 16;
    const bool sweepLast = 4 * s > n;
    for (int64_t g = 0; g < n; g += 16) {
        __m128 L[8];
        load(g, L);
        if (sweepLast) {
            sweep16(L, odd, ST, out, g, 4);
        } else {
            sweep16(L, odd, ST, QuadSink{w}, g, 4);
        }
    }
    if (sweepLast) {
        return;
    }
    for (; 16 * s <= n; s *= 4) {
        fftsimd::stage<F4>(w, n, s, ST, QuadSink{w});
    }
    fftsimd::stage<F4>(w, n, s, ST, out);
}

// Interleaved points of d rewritten in place as quad blocks.
inline void pointsToQuads(float* d, int64_t n) {
    for (int64_t b = 0; b < n; b += 4) {
        storeQuadU(d + 2 * b, loadPointsU(d + 2 * b));
    }
}

// The single pass: interleaved bit-reversed points in, quad-split or (flag 1)
// interleaved out; computes in data when it is 16-byte aligned, else in work
// (the last step writing data either way).
inline void pass(float* data, int64_t n, const float* ST, uint8_t* work, int32_t interleave) {
    float* w = aligned16(data) ? data : reinterpret_cast<float*>(work);
    if (n < 16) { // an 8-point column: one group, half a sweep
        const __m128 z = _mm_setzero_ps();
        const __m128 L[8] = {
            loadU(data), loadU(data + 4), loadU(data + 8), loadU(data + 12), z, z, z, z};
        if (interleave) {
            sweep16(L, true, ST, PointSink{data}, 0, 2);
        } else {
            sweep16(L, true, ST, QuadSinkU{data}, 0, 2);
        }
        return;
    }
    auto load = [data](int64_t g, __m128 L[8]) {
        const float* p = data + 2 * g;
        L[0] = loadU(p), L[1] = loadU(p + 4), L[2] = loadU(p + 8), L[3] = loadU(p + 12);
        L[4] = loadU(p + 16), L[5] = loadU(p + 20), L[6] = loadU(p + 24), L[7] = loadU(p + 28);
    };
    if (interleave) {
        transform(load, w, n, ST, PointSink{data});
    } else if (w == data) {
        transform(load, w, n, ST, QuadSink{data});
    } else {
        transform(load, w, n, ST, QuadSinkU{data});
    }
}

// The fused pass: the first sweep reads the natural-order source through the
// index list (group k of the bit-reversed order is x[r], x[r + n/2],
// x[r + n/4], x[r + 3n/4] with r = index[k] / 2); the result is written
// interleaved into dst, which may be src.
inline void fused(const float* src, float* dst, int64_t n, const float* ST, const int32_t* index,
                  uint8_t* work) {
    float* w = aligned16(dst) && dst != src ? dst : reinterpret_cast<float*>(work);
    const int64_t h = n / 2, q = n / 4;
    auto load = [=](int64_t g, __m128 L[8]) {
        const int32_t* k = index + g / 4;
        const float* x0 = src + 2 * int64_t(k[0] >> 1);
        const float* x1 = src + 2 * int64_t(k[1] >> 1);
        const float* x2 = src + 2 * int64_t(k[2] >> 1);
        const float* x3 = src + 2 * int64_t(k[3] >> 1);
        L[0] = loadPoints(x0, x0 + 2 * h), L[1] = loadPoints(x0 + 2 * q, x0 + 2 * (q + h));
        L[2] = loadPoints(x1, x1 + 2 * h), L[3] = loadPoints(x1 + 2 * q, x1 + 2 * (q + h));
        L[4] = loadPoints(x2, x2 + 2 * h), L[5] = loadPoints(x2 + 2 * q, x2 + 2 * (q + h));
        L[6] = loadPoints(x3, x3 + 2 * h), L[7] = loadPoints(x3 + 2 * q, x3 + 2 * (q + h));
    };
    transform(load, w, n, ST, PointSink{dst});
}

// From the end of the range downwards: single floats up to a 16-byte
// boundary, then 8 floats per step, then the rest singly. Each product is
// rounded once, so the walk does not change the values.
inline void scale(float factor, float* v, int64_t count) {
    float* end = v + count;
    while (end > v && !aligned16(end)) {
        --end;
        *end = *end * factor;
    }
    const __m128 f = _mm_set1_ps(factor);
    while (end - v >= 8) {
        end -= 8;
        _mm_store_ps(end, _mm_mul_ps(_mm_load_ps(end), f));
        _mm_store_ps(end + 4, _mm_mul_ps(_mm_load_ps(end + 4), f));
    }
    while (end > v) {
        --end;
        *end = *end * factor;
    }
}

// Four-step gather of one 4-column group, rows four at a time: row i's quad
// block (at data + 2 a i) times the conjugated quad-split block entries (at
// block + 8 i), lane t going to position i of the interleaved column buffer t
// (at work + 2 R t).
inline void gather(const float* data, float* work, const float* block, int64_t a, int64_t R) {
    for (int64_t i = 0; i < R; i += 4) {
        Quad v[4];
        for (int u = 0; u < 4; ++u) {
            v[u] = conjMul(loadQuadU(data + 2 * a * (i + u)), loadQuad(block + 8 * (i + u)));
        }
        transpose(v[0], v[1], v[2], v[3]); // quad t: column t at rows i .. i+3
        for (int t = 0; t < 4; ++t) {
            float* col = work + 2 * R * t + 2 * i;
            _mm_store_ps(col, _mm_unpacklo_ps(v[t].re, v[t].im));
            _mm_store_ps(col + 4, _mm_unpackhi_ps(v[t].re, v[t].im));
        }
    }
}

// Four-step scatter: point i of each quad-split column buffer t into lane t
// of row i, interleaved at depth 0, as a quad block below.
inline void scatter(float* data, const float* work, int64_t a, int64_t R, int32_t depth0) {
    for (int64_t i = 0; i < R; i += 4) {
        Quad c[4];
        for (int t = 0; t < 4; ++t) {
            c[t] = loadQuad(work + 2 * R * t + 2 * i);
        }
        transpose(c[0], c[1], c[2], c[3]); // quad u: row i+u, lanes t
        for (int u = 0; u < 4; ++u) {
            float* row = data + 2 * a * (i + u);
            if (depth0) {
                storePointsU(row, c[u]);
            } else {
                storeQuadU(row, c[u]);
            }
        }
    }
}

// The SSE joining stage of two quad-split halves of n points with the
// quad-split quarter vector Q: b = a1 conj(Q[k]) for k < n/4, and
// j (a1 conj(Q[k - n/4])) above; outputs a0 +- b, interleaved with flag 1.
// Table and data lines are prefetched ahead with non-temporal hints.
inline void radix2Stage(float* data, int64_t n, const float* Q, int32_t interleave) {
    const int64_t h = n / 2;
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (int64_t k = 0; k < h; k += 4) {
        float* lo = data + 2 * k;
        float* hi = data + 2 * (h + k);
        const bool upper = k >= n / 4;
        const float* q = Q + 2 * (upper ? k - n / 4 : k);
        _mm_prefetch(reinterpret_cast<const char*>(q + kPrefetchAhead), _MM_HINT_NTA);
        _mm_prefetch(reinterpret_cast<const char*>(lo + kPrefetchAhead), _MM_HINT_NTA);
        _mm_prefetch(reinterpret_cast<const char*>(hi + kPrefetchAhead), _MM_HINT_NTA);
        const Quad a0 = loadQuadU(lo);
        const Quad p = conjMul(loadQuadU(hi), loadQuad(q));
        const Quad b = upper ? Quad{_mm_xor_ps(p.im, sign), p.re} : p;
        if (interleave) {
            storePointsU(lo, add(a0, b));
            storePointsU(hi, sub(a0, b));
        } else {
            storeQuadU(lo, add(a0, b));
            storeQuadU(hi, sub(a0, b));
        }
    }
}

// Four interleaved quarter-vector entries at a stride of `stride` entries.
inline Quad loadTwiddles(const float* Q, int64_t stride) {
    if (stride == 1) {
        return loadPointsU(Q);
    }
    const __m128 lo = loadPoints(Q, Q + 2 * stride);
    const __m128 hi = loadPoints(Q + 4 * stride, Q + 6 * stride);
    return {_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)),
            _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
}

// The radix-2 combination on interleaved data, 128 butterflies a chunk, four
// per vector operation; lengths whose half is below four butterflies are
// joined one butterfly at a time with the same operations.
inline void combine(float* data, int64_t n, int64_t len, const float* Q) {
    constexpr int64_t kChunk = 128;
    for (; len < n; len *= 2) {
        const int64_t stride = n / (2 * len);
        const int64_t half = len / 2;
        if (half < 4) {
            for (int64_t base = 0; base < n; base += 2 * len) {
                for (int64_t k = 0; k < len; ++k) {
                    const int64_t e = (k < half ? k : k - half) * stride;
                    const float wr = Q[2 * e], wi = Q[2 * e + 1];
                    float* x0 = data + 2 * (base + k);
                    float* x1 = x0 + 2 * len;
                    const float ar = x1[0], ai = x1[1];
                    const float br = k < half ? ar * wr + ai * wi : ar * wi - ai * wr;
                    const float bi = k < half ? ai * wr - ar * wi : ai * wi + ar * wr;
                    const float cr = x0[0], ci = x0[1];
                    x0[0] = cr + br, x0[1] = ci + bi;
                    x1[0] = cr - br, x1[1] = ci - bi;
                }
            }
            continue;
        }
        for (int64_t c0 = 0; c0 < half; c0 += kChunk) {
            const int64_t c1 = c0 + kChunk < half ? c0 + kChunk : half;
            for (int64_t base = 0; base < n; base += 2 * len) {
                for (int64_t k = c0; k < c1; k += 4) {
                    const Quad w = loadTwiddles(Q + 2 * k * stride, stride);
                    float* x0 = data + 2 * (base + k);
                    float* x1 = x0 + 2 * len;
                    const Quad a0 = loadPointsU(x0);
                    const Quad b = conjMul(loadPointsU(x1), w);
                    storePointsU(x0, add(a0, b));
                    storePointsU(x1, sub(a0, b));
                }
                for (int64_t k = c0; k < c1; k += 4) {
                    const Quad w = loadTwiddles(Q + 2 * k * stride, stride);
                    float* x0 = data + 2 * (base + half + k);
                    float* x1 = x0 + 2 * len;
                    const Quad a0 = loadPointsU(x0), a1 = loadPointsU(x1);
                    const Quad b{_mm_sub_ps(_mm_mul_ps(a1.re, w.im), _mm_mul_ps(a1.im, w.re)),
                                 _mm_add_ps(_mm_mul_ps(a1.im, w.im), _mm_mul_ps(a1.re, w.re))};
                    storePointsU(x0, add(a0, b));
                    storePointsU(x1, sub(a0, b));
                }
            }
        }
    }
}

} // namespace c32simd

// The passes of the SIMD builds, as the shared body calls them.
struct C32SimdPasses {
    static void pass(float* data, int64_t n, const float* ST, uint8_t* work, int32_t interleave) {
        c32simd::pass(data, n, ST, work, interleave);
    }
    static void fused(const float* src, float* dst, int64_t n, const float* ST,
                      const int32_t* index, uint8_t* work) {
        c32simd::fused(src, dst, n, ST, index, work);
    }
    static void scale(float factor, float* v, int64_t count) { c32simd::scale(factor, v, count); }
    static void gather(const float* data, float* work, const float* block, int64_t a, int64_t R) {
        c32simd::gather(data, work, block, a, R);
    }
    static void scatter(float* data, const float* work, int64_t a, int64_t R, int32_t depth0) {
        c32simd::scatter(data, work, a, R, depth0);
    }
    static void pointsToQuads(float* d, int64_t n) { c32simd::pointsToQuads(d, n); }
    static void radix2Stage(float* data, int64_t n, const float* Q, int32_t interleave) {
        c32simd::radix2Stage(data, n, Q, interleave);
    }
    static void combine(float* data, int64_t n, int64_t len, const float* Q) {
        c32simd::combine(data, n, len, Q);
    }
};

} // namespace
