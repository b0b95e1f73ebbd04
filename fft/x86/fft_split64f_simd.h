// The vector passes of the split-double FFT's SSE2 and SSE3 builds, included
// by each build's own file: two butterflies per 16-byte vector in the
// pair-split working layout (every two points stored as their two real
// parts, then their two imaginary parts). Each lane performs the operations
// of the butterfly definition in its grouping, each rounded as the scalar
// double operation rounds it, so the lanes give the scalar bits. SSE2
// instructions only, apart from the SSE3 build's unaligned loads.
#pragma once

#include <emmintrin.h>
#if defined(__SSE3__)
#include <pmmintrin.h>
#endif

#include <cstdint>

namespace {

namespace split64simd {

// h: one unit in the last place below the double nearest to sqrt(1/2), the
// SIMD builds' own constant for W8.
constexpr double kW8 = 0.7071067811865475;

inline bool aligned16(const void* p) {
    return reinterpret_cast<uintptr_t>(p) % 16 == 0;
}

inline __m128d loadU(const double* p) {
#if defined(__SSE3__)
    return _mm_castsi128_pd(_mm_lddqu_si128(reinterpret_cast<const __m128i*>(p)));
#else
    return _mm_loadu_pd(p);
#endif
}

// Two points: lane 0 and lane 1.
struct Pair {
    __m128d re;
    __m128d im;
};

inline Pair add(Pair a, Pair b) {
    return {_mm_add_pd(a.re, b.re), _mm_add_pd(a.im, b.im)};
}
inline Pair sub(Pair a, Pair b) {
    return {_mm_sub_pd(a.re, b.re), _mm_sub_pd(a.im, b.im)};
}
// x conj(w): (x.re w.re + x.im w.im, x.im w.re - x.re w.im).
inline Pair conjMul(Pair x, Pair w) {
    return {_mm_add_pd(_mm_mul_pd(x.re, w.re), _mm_mul_pd(x.im, w.im)),
            _mm_sub_pd(_mm_mul_pd(x.im, w.re), _mm_mul_pd(x.re, w.im))};
}
// Pair-split storage: re re im im.
inline Pair loadPair(const double* p) {
    return {_mm_load_pd(p), _mm_load_pd(p + 2)};
}
inline void storePair(double* p, Pair v) {
    _mm_store_pd(p, v.re);
    _mm_store_pd(p + 2, v.im);
}

// The radix-4 tail: A = a0 + t1, B = a0 - t1, C = t2 + t3, D = t2 - t3;
// o0 = A + C, o2 = A - C, o1 = (B.re - D.im, B.im + D.re),
// o3 = (B.re + D.im, B.im - D.re).
struct Four {
    Pair o0, o1, o2, o3;
};
inline Four radix4(Pair a0, Pair t1, Pair t2, Pair t3) {
    const Pair A = add(a0, t1), B = sub(a0, t1), C = add(t2, t3), D = sub(t2, t3);
    return {add(A, C),
            {_mm_sub_pd(B.re, D.im), _mm_add_pd(B.im, D.re)},
            sub(A, C),
            {_mm_add_pd(B.re, D.im), _mm_sub_pd(B.im, D.re)}};
}

// The span-1 butterflies of two 4-point groups, lane 0 the group at point g
// and lane 1 the next (a[t] holds point t of each), written pair-split at
// out (points g .. g+3) and out2 (the second group's four points).
inline void span1Store(const Pair a[4], double* out, double* out2) {
    const Four f = radix4(a[0], a[1], a[2], a[3]);
    storePair(out, {_mm_unpacklo_pd(f.o0.re, f.o1.re), _mm_unpacklo_pd(f.o0.im, f.o1.im)});
    storePair(out + 4, {_mm_unpacklo_pd(f.o2.re, f.o3.re), _mm_unpacklo_pd(f.o2.im, f.o3.im)});
    storePair(out2, {_mm_unpackhi_pd(f.o0.re, f.o1.re), _mm_unpackhi_pd(f.o0.im, f.o1.im)});
    storePair(out2 + 4, {_mm_unpackhi_pd(f.o2.re, f.o3.re), _mm_unpackhi_pd(f.o2.im, f.o3.im)});
}

// Lanes from two vectors of two consecutive values: (x[0], y[0]) and (x[1], y[1]).
inline void split2(__m128d x, __m128d y, __m128d& lo, __m128d& hi) {
    lo = _mm_unpacklo_pd(x, y);
    hi = _mm_unpackhi_pd(x, y);
}

inline bool oddOrder(int64_t n) {
    return (n & 0xAAAAAAAAAAAAAAAAll) != 0;
}

// Offset in doubles of the part of span s in a stage twiddle table.
inline int64_t stagePart(int64_t s) {
    int64_t c = (s & 0x5555555555555555ll) ? 16 : 32;
    int64_t off = 0;
    for (; c < 4 * s; c *= 4) {
        off += 2 * (3 * c / 4);
    }
    return off;
}

// The stages after span 1 on pair-split data w: for odd orders the radix-2
// stage of span 4 with full products by the constants W8^k, then radix-4
// stages whose butterflies all take products, k = 0 included.
inline void stages(double* w, int64_t n, const double* ST) {
    int64_t s = 4;
    if (oddOrder(n)) {
        const Pair w01{_mm_setr_pd(1.0, kW8), _mm_setr_pd(0.0, -kW8)};
        const Pair w23{_mm_setr_pd(0.0, -kW8), _mm_setr_pd(-1.0, -kW8)};
        for (int64_t g = 0; g < n; g += 8) {
            double* x = w + 2 * g;
            const Pair a0 = loadPair(x), a1 = loadPair(x + 4);
            const Pair b0 = conjMul(loadPair(x + 8), w01), b1 = conjMul(loadPair(x + 12), w23);
            storePair(x, add(a0, b0));
            storePair(x + 8, sub(a0, b0));
            storePair(x + 4, add(a1, b1));
            storePair(x + 12, sub(a1, b1));
        }
        s = 8;
    }
    for (; 4 * s <= n; s *= 4) {
        const double* part = ST + stagePart(s);
        for (int64_t g = 0; g < n; g += 4 * s) {
            double* x = w + 2 * g;
            for (int64_t k = 0; k < s; k += 2) {
                const double* q = part + 6 * k;
                double* p = x + 2 * k;
                const Pair t1 = conjMul(loadPair(p + 2 * s), loadPair(q + 4));
                const Pair t2 = conjMul(loadPair(p + 4 * s), loadPair(q));
                const Pair t3 = conjMul(loadPair(p + 6 * s), loadPair(q + 8));
                const Four f = radix4(loadPair(p), t1, t2, t3);
                storePair(p, f.o0);
                storePair(p + 2 * s, f.o1);
                storePair(p + 4 * s, f.o2);
                storePair(p + 6 * s, f.o3);
            }
        }
    }
}

// The pair-split result back into split arrays: 16-byte stores when both
// arrays allow them, else 8-byte stores.
inline void fromPairs(const double* w, double* re, double* im, int64_t n) {
    if (aligned16(re) && aligned16(im)) {
        for (int64_t k = 0; k < n; k += 2) {
            const Pair v = loadPair(w + 2 * k);
            _mm_store_pd(re + k, v.re);
            _mm_store_pd(im + k, v.im);
        }
        return;
    }
    for (int64_t k = 0; k < n; k += 2) {
        const Pair v = loadPair(w + 2 * k);
        _mm_storel_pd(re + k, v.re);
        _mm_storeh_pd(re + k + 1, v.re);
        _mm_storel_pd(im + k, v.im);
        _mm_storeh_pd(im + k + 1, v.im);
    }
}

// The single pass: split arrays in bit-reversed order; the span-1 stage reads
// them (two groups of four consecutive points per step) and writes the
// pair-split copy in work, where the other stages run; the result goes back
// into re and im.
inline void pass(double* re, double* im, int64_t n, const double* ST, uint8_t* work) {
    double* w = reinterpret_cast<double*>(work);
    for (int64_t g = 0; g < n; g += 8) {
        Pair a[4];
        split2(loadU(re + g), loadU(re + g + 4), a[0].re, a[1].re);
        split2(loadU(im + g), loadU(im + g + 4), a[0].im, a[1].im);
        split2(loadU(re + g + 2), loadU(re + g + 6), a[2].re, a[3].re);
        split2(loadU(im + g + 2), loadU(im + g + 6), a[2].im, a[3].im);
        span1Store(a, w + 2 * g, w + 2 * g + 8);
    }
    stages(w, n, ST);
    fromPairs(w, re, im, n);
}

// Two doubles from anywhere into one vector.
inline __m128d load2(const double* lo, const double* hi) {
    return _mm_loadh_pd(_mm_load_sd(lo), hi);
}

// The fused pass: group j of the bit-reversed order is x[v], x[v + N/2],
// x[v + N/4], x[v + 3N/4] with v = index[j] / 2 (index[0] read as 0); two
// groups per step; the result goes to the destination arrays, which may be
// the source arrays.
inline void fused(const double* sr, const double* si, double* dr, double* di, int64_t n,
                  const double* ST, const int32_t* index, uint8_t* work) {
    double* w = reinterpret_cast<double*>(work);
    const int64_t off[4] = {0, n / 2, n / 4, 3 * n / 4};
    for (int64_t j = 0; 4 * j < n; j += 2) {
        const int64_t v0 = j == 0 ? 0 : index[j] / 2, v1 = index[j + 1] / 2;
        Pair a[4];
        for (int t = 0; t < 4; ++t) {
            a[t] = {load2(sr + v0 + off[t], sr + v1 + off[t]),
                    load2(si + v0 + off[t], si + v1 + off[t])};
        }
        span1Store(a, w + 8 * j, w + 8 * j + 8);
    }
    stages(w, n, ST);
    fromPairs(w, dr, di, n);
}

// The column pass on a pair-split buffer of n points, in place.
inline void columnPass(double* data, int64_t n, const double* ST) {
    for (int64_t g = 0; g < n; g += 8) {
        double* x = data + 2 * g;
        const Pair p0 = loadPair(x), p1 = loadPair(x + 4), p2 = loadPair(x + 8),
                   p3 = loadPair(x + 12);
        Pair a[4];
        split2(p0.re, p2.re, a[0].re, a[1].re);
        split2(p0.im, p2.im, a[0].im, a[1].im);
        split2(p1.re, p3.re, a[2].re, a[3].re);
        split2(p1.im, p3.im, a[2].im, a[3].im);
        span1Store(a, x, x + 8);
    }
    stages(data, n, ST);
}

inline void scale(double factor, double* v, int64_t count) {
    const __m128d f = _mm_set1_pd(factor);
    int64_t i = 0;
    for (; i + 2 <= count; i += 2) {
        _mm_storeu_pd(v + i, _mm_mul_pd(loadU(v + i), f));
    }
    for (; i < count; ++i) {
        v[i] = v[i] * factor;
    }
}

// Four-step gather of one group of four columns, rows two at a time: the
// row's points (re, im at i a + t) times the conjugated block entries (pairs
// re re im im, 4 entries a row), lane t going to point i of the pair-split
// column buffer t (at work + 2 R t).
inline void gather(const double* re, const double* im, double* work, const double** block,
                   int64_t a, int64_t R) {
    const double* B = *block;
    for (int64_t i = 0; i < R; i += 2) {
        Pair v[2][2]; // [row][column pair]
        for (int u = 0; u < 2; ++u) {
            const int64_t at = (i + u) * a;
            for (int c = 0; c < 2; ++c) {
                const Pair x{loadU(re + at + 2 * c), loadU(im + at + 2 * c)};
                v[u][c] = conjMul(x, loadPair(B + 8 * (i + u) + 4 * c));
            }
        }
        for (int c = 0; c < 2; ++c) {
            double* even = work + 2 * R * (2 * c) + 2 * i;
            double* odd = work + 2 * R * (2 * c + 1) + 2 * i;
            storePair(even, {_mm_unpacklo_pd(v[0][c].re, v[1][c].re),
                             _mm_unpacklo_pd(v[0][c].im, v[1][c].im)});
            storePair(odd, {_mm_unpackhi_pd(v[0][c].re, v[1][c].re),
                            _mm_unpackhi_pd(v[0][c].im, v[1][c].im)});
        }
    }
    *block += 8 * R; // 4 R complex entries of two doubles
}

// Four-step scatter: point i of each pair-split column buffer t back into
// column t of row i, rows two at a time.
inline void scatter(double* re, double* im, const double* work, int64_t a, int64_t R) {
    for (int64_t i = 0; i < R; i += 2) {
        Pair c[4];
        for (int t = 0; t < 4; ++t) {
            c[t] = loadPair(work + 2 * R * t + 2 * i);
        }
        for (int u = 0; u < 2; ++u) {
            double* r = re + (i + u) * a;
            double* m = im + (i + u) * a;
            for (int h = 0; h < 2; ++h) {
                const Pair lo = c[2 * h], hi = c[2 * h + 1];
                const __m128d vr =
                    u ? _mm_unpackhi_pd(lo.re, hi.re) : _mm_unpacklo_pd(lo.re, hi.re);
                const __m128d vi =
                    u ? _mm_unpackhi_pd(lo.im, hi.im) : _mm_unpacklo_pd(lo.im, hi.im);
                _mm_storeu_pd(r + 2 * h, vr);
                _mm_storeu_pd(m + 2 * h, vi);
            }
        }
    }
}

} // namespace split64simd

// The passes of the pair-split builds, as the shared body calls them.
struct SplitSimdPasses {
    static void prefetch(const void*) {}
    static void pass(double* re, double* im, int64_t n, const double* T, uint8_t* work) {
        split64simd::pass(re, im, n, T, work);
    }
    static void fused(const double* sr, const double* si, double* dr, double* di, int64_t n,
                      const double* T, const int32_t* index, uint8_t* work) {
        split64simd::fused(sr, si, dr, di, n, T, index, work);
    }
    static void columnPass(double* data, int64_t n, const double* T) {
        split64simd::columnPass(data, n, T);
    }
    static void scale(double factor, double* v, int64_t count) {
        split64simd::scale(factor, v, count);
    }
    static void gather(const double* re, const double* im, double* work, const double** block,
                       int64_t a, int64_t R) {
        split64simd::gather(re, im, work, block, a, R);
    }
    static void scatter(double* re, double* im, const double* work, int64_t a, int64_t R) {
        split64simd::scatter(re, im, work, a, R);
    }
};

} // namespace
