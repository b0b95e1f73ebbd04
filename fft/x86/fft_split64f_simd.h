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

#include "fft/fft_split64f_body.h"
#include "fft/x86/fft_simd_cplx.h"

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

// Two doubles per vector, SSE2.
struct D2 {
    using T = double;
    using Reg = __m128d;
    static constexpr int kLanes = 2;
    static Reg add(Reg a, Reg b) { return _mm_add_pd(a, b); }
    static Reg sub(Reg a, Reg b) { return _mm_sub_pd(a, b); }
    static Reg mul(Reg a, Reg b) { return _mm_mul_pd(a, b); }
    static Reg load(const double* p) { return _mm_load_pd(p); }
    static void store(double* p, Reg v) { _mm_store_pd(p, v); }
};
using namespace fftsimd;
// Two points: lane 0 and lane 1; stored pair-split as re re im im.
using Pair = Cv<D2>;
using Four = fftsimd::Four<D2>;
inline Pair loadPair(const double* p) {
    return load<D2>(p);
}
inline void storePair(double* p, Pair v) {
    store<D2>(p, v);
}

// Where a stage writes point j (even) and j + 1: pair-split into a buffer,
// or into split arrays (16-byte stores when both allow them, else 8-byte
// stores).
struct PairSink {
    double* w;
    void put(int64_t j, Pair v) const { storePair(w + 2 * j, v); }
};
struct SplitSink {
    double* re;
    double* im;
    bool wide;
    void put(int64_t j, Pair v) const {
        if (wide) {
            _mm_store_pd(re + j, v.re);
            _mm_store_pd(im + j, v.im);
        } else {
            _mm_storel_pd(re + j, v.re);
            _mm_storeh_pd(re + j + 1, v.re);
            _mm_storel_pd(im + j, v.im);
            _mm_storeh_pd(im + j + 1, v.im);
        }
    }
};
inline SplitSink splitSink(double* re, double* im) {
    return {re, im, aligned16(re) && aligned16(im)};
}

// The span-1 butterflies of two 4-point groups (lane 0 the group at point g,
// lane 1 the one at g + 4; a[t] holds point t of each) as pair-split pairs:
// q[0] = points g, g+1; q[1] = g+2, g+3; q[2] = g+4, g+5; q[3] = g+6, g+7.
inline void span1(const Pair a[4], Pair q[4]) {
    const Four f = radix4(a[0], a[1], a[2], a[3]);
    q[0] = {_mm_unpacklo_pd(f.o0.re, f.o1.re), _mm_unpacklo_pd(f.o0.im, f.o1.im)};
    q[1] = {_mm_unpacklo_pd(f.o2.re, f.o3.re), _mm_unpacklo_pd(f.o2.im, f.o3.im)};
    q[2] = {_mm_unpackhi_pd(f.o0.re, f.o1.re), _mm_unpackhi_pd(f.o0.im, f.o1.im)};
    q[3] = {_mm_unpackhi_pd(f.o2.re, f.o3.re), _mm_unpackhi_pd(f.o2.im, f.o3.im)};
}

// The first sweep in registers: span 1, then for odd orders the radix-2
// stage of span 4 with full products by the constants W8^k, and for even
// orders the span-4 radix-4 stage with the first part of the stage table.
// load(g, a) gives the span-1 inputs of the groups at g and g + 4; every
// input of a step is read before its first output is written.
template <typename Load, typename Sink>
void sweep(Load load, int64_t n, const double* ST, Sink out) {
    if (oddOrder(n)) {
        const Pair w01{_mm_setr_pd(1.0, kW8), _mm_setr_pd(0.0, -kW8)};
        const Pair w23{_mm_setr_pd(0.0, -kW8), _mm_setr_pd(-1.0, -kW8)};
        for (int64_t g = 0; g < n; g += 8) {
            Pair a[4], q[4];
            load(g, a);
            span1(a, q);
            const Pair b0 = conjMul(q[2], w01), b1 = conjMul(q[3], w23);
            out.put(g, add(q[0], b0));
            out.put(g + 4, sub(q[0], b0));
            out.put(g + 2, add(q[1], b1));
            out.put(g + 6, sub(q[1], b1));
        }
        return;
    }
    for (int64_t g = 0; g < n; g += 16) {
        Pair a[4], b[4], q[8];
        load(g, a);
        load(g + 8, b);
        span1(a, q);
        span1(b, q + 4);
        // q[2 m + h]: points 4m + 2h and 4m + 2h + 1 of the 16.
        for (int h = 0; h < 2; ++h) {
            const double* w = ST + 12 * h;
            const Pair t1 = conjMul(q[2 + h], loadPair(w + 4));
            const Pair t2 = conjMul(q[4 + h], loadPair(w));
            const Pair t3 = conjMul(q[6 + h], loadPair(w + 8));
            const Four f = radix4(q[h], t1, t2, t3);
            out.put(g + 2 * h, f.o0);
            out.put(g + 4 + 2 * h, f.o1);
            out.put(g + 8 + 2 * h, f.o2);
            out.put(g + 12 + 2 * h, f.o3);
        }
    }
}

// The whole stage plan: the sweep into w, the radix-4 stages in w, the last
// step (sweep or stage) through out.
template <typename Load, typename Sink>
void transform(Load load, double* w, int64_t n, const double* ST, Sink out) {
    int64_t s = oddOrder(n) ? 8 : 16;
    if (4 * s > n) {
        sweep(load, n, ST, out);
        return;
    }
    sweep(load, n, ST, PairSink{w});
    for (; 16 * s <= n; s *= 4) {
        fftsimd::stage<D2>(w, n, s, ST, PairSink{w});
    }
    fftsimd::stage<D2>(w, n, s, ST, out);
}

// Lanes from two vectors of two consecutive values: (x[0], y[0]), (x[1], y[1]).
inline void split2(__m128d x, __m128d y, __m128d& lo, __m128d& hi) {
    lo = _mm_unpacklo_pd(x, y);
    hi = _mm_unpackhi_pd(x, y);
}

// The single pass: split arrays in bit-reversed order; the first sweep reads
// them and writes the pair-split copy in work, where the other stages run;
// the last stage writes the result back into re and im.
inline void pass(double* re, double* im, int64_t n, const double* ST, uint8_t* work) {
    auto load = [&](int64_t g, Pair a[4]) {
        split2(loadU(re + g), loadU(re + g + 4), a[0].re, a[1].re);
        split2(loadU(im + g), loadU(im + g + 4), a[0].im, a[1].im);
        split2(loadU(re + g + 2), loadU(re + g + 6), a[2].re, a[3].re);
        split2(loadU(im + g + 2), loadU(im + g + 6), a[2].im, a[3].im);
    };
    transform(load, reinterpret_cast<double*>(work), n, ST, splitSink(re, im));
}

// Two doubles from anywhere into one vector.
inline __m128d load2(const double* lo, const double* hi) {
    return _mm_loadh_pd(_mm_load_sd(lo), hi);
}

// The fused pass: group j of the bit-reversed order is x[v], x[v + N/2],
// x[v + N/4], x[v + 3N/4] with v = index[j] / 2 (index[0] read as 0); the
// result goes to the destination arrays, which may be the source arrays.
inline void fused(const double* sr, const double* si, double* dr, double* di, int64_t n,
                  const double* ST, const int32_t* index, uint8_t* work) {
    const int64_t h = n / 2, q = n / 4;
    auto load = [=](int64_t g, Pair a[4]) {
        const int64_t j = g / 4;
        const int64_t v0 = j == 0 ? 0 : index[j] >> 1, v1 = index[j + 1] >> 1;
        const double *r0 = sr + v0, *r1 = sr + v1, *i0 = si + v0, *i1 = si + v1;
        a[0] = {load2(r0, r1), load2(i0, i1)};
        a[1] = {load2(r0 + h, r1 + h), load2(i0 + h, i1 + h)};
        a[2] = {load2(r0 + q, r1 + q), load2(i0 + q, i1 + q)};
        a[3] = {load2(r0 + q + h, r1 + q + h), load2(i0 + q + h, i1 + q + h)};
    };
    transform(load, reinterpret_cast<double*>(work), n, ST, splitSink(dr, di));
}

// The column pass on a pair-split buffer of n points, in place.
inline void columnPass(double* data, int64_t n, const double* ST) {
    auto load = [&](int64_t g, Pair a[4]) {
        const double* x = data + 2 * g;
        const Pair p0 = loadPair(x), p1 = loadPair(x + 4), p2 = loadPair(x + 8),
                   p3 = loadPair(x + 12);
        split2(p0.re, p2.re, a[0].re, a[1].re);
        split2(p0.im, p2.im, a[0].im, a[1].im);
        split2(p1.re, p3.re, a[2].re, a[3].re);
        split2(p1.im, p3.im, a[2].im, a[3].im);
    };
    transform(load, data, n, ST, PairSink{data});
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

// Four-step gather of G groups of four columns (4 G consecutive columns),
// rows two at a time: each row's points (re, im at i a + t) times the
// conjugated block entries (pairs re re im im, 4 entries a row; group g's
// table follows group g - 1's by 4 R entries), lane t going to point i of
// the pair-split column buffer t (at work + 2 R t). With G = 2 every row
// access reads a whole 64-byte line of each array.
template <int G>
void gather(const double* re, const double* im, double* work, const double** block, int64_t a,
            int64_t R) {
    const double* B = *block;
    constexpr int64_t kAhead = 8; // rows: each a page or more from the last
    for (int64_t i = 0; i < R; i += 2) {
        if (i + kAhead + 1 < R) {
            for (int u = 0; u < 2; ++u) {
                const int64_t at = (i + kAhead + u) * a;
                _mm_prefetch(reinterpret_cast<const char*>(re + at), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(im + at), _MM_HINT_T0);
            }
        }
        for (int c = 0; c < 2 * G; ++c) { // column pairs 2c, 2c + 1
            const double* tw = B + 8 * R * (c / 2) + 4 * (c % 2);
            Pair v[2];
            for (int u = 0; u < 2; ++u) {
                const int64_t at = (i + u) * a + 2 * c;
                v[u] = conjMul({loadU(re + at), loadU(im + at)}, loadPair(tw + 8 * (i + u)));
            }
            storePair(work + 2 * R * (2 * c) + 2 * i,
                      {_mm_unpacklo_pd(v[0].re, v[1].re), _mm_unpacklo_pd(v[0].im, v[1].im)});
            storePair(work + 2 * R * (2 * c + 1) + 2 * i,
                      {_mm_unpackhi_pd(v[0].re, v[1].re), _mm_unpackhi_pd(v[0].im, v[1].im)});
        }
    }
    *block += 8 * R * G; // 4 R complex entries of two doubles a group
}

// Four-step scatter: point i of each pair-split column buffer t back into
// column t of row i, for 4 G columns, rows two at a time.
template <int G> void scatter(double* re, double* im, const double* work, int64_t a, int64_t R) {
    for (int64_t i = 0; i < R; i += 2) {
        for (int c = 0; c < 2 * G; ++c) {
            const Pair lo = loadPair(work + 2 * R * (2 * c) + 2 * i);
            const Pair hi = loadPair(work + 2 * R * (2 * c + 1) + 2 * i);
            for (int u = 0; u < 2; ++u) {
                const int64_t at = (i + u) * a + 2 * c;
                _mm_storeu_pd(re + at,
                              u ? _mm_unpackhi_pd(lo.re, hi.re) : _mm_unpacklo_pd(lo.re, hi.re));
                _mm_storeu_pd(im + at,
                              u ? _mm_unpackhi_pd(lo.im, hi.im) : _mm_unpacklo_pd(lo.im, hi.im));
            }
        }
    }
}

inline Pair broadcast(double re, double im) {
    return {_mm_set1_pd(re), _mm_set1_pd(im)};
}

// The column pass of one column pair x[0 .. R-1] (lane = column), R = 8 or
// 16: span 1, then the radix-2 stage of span 4 with W8 (R = 8) or the span-4
// radix-4 stage with the first part of the stage table (R = 16).
template <int R> inline void shortColumn(Pair* x, const double* ST) {
    for (int q = 0; q < R; q += 4) {
        const Four f = radix4(x[q], x[q + 1], x[q + 2], x[q + 3]);
        x[q] = f.o0, x[q + 1] = f.o1, x[q + 2] = f.o2, x[q + 3] = f.o3;
    }
    if constexpr (R == 8) {
        const Pair w8[4] = {broadcast(1.0, 0.0), broadcast(kW8, -kW8), broadcast(0.0, -1.0),
                            broadcast(-kW8, -kW8)};
        for (int k = 0; k < 4; ++k) {
            const Pair b = conjMul(x[k + 4], w8[k]);
            const Pair a0 = x[k];
            x[k] = add(a0, b);
            x[k + 4] = sub(a0, b);
        }
    } else {
        for (int k = 0; k < 4; ++k) {
            const double* q = ST + 12 * (k >> 1) + (k & 1);
            const Pair w1 = broadcast(q[0], q[2]), w2 = broadcast(q[4], q[6]),
                       w3 = broadcast(q[8], q[10]);
            const Four f =
                radix4(x[k], conjMul(x[k + 4], w2), conjMul(x[k + 8], w1), conjMul(x[k + 12], w3));
            x[k] = f.o0, x[k + 4] = f.o1, x[k + 8] = f.o2, x[k + 12] = f.o3;
        }
    }
}

// The whole column phase of a level whose columns have R = 8 or 16 points,
// two columns per vector (lane = column), eight columns (two groups of four,
// a 64-byte line of each array per row) at a time: the block-table products
// of the gather, the column pass and the scatter, with the operations of the
// buffered route. Rows lie a power of two apart and share cache sets, so
// each row's line is read once and written once; columns this short would
// otherwise spend their time in calls and layout changes.
template <int R>
void smallColumns(double* re, double* im, const double* block, int64_t a, const double* ST) {
    Pair x[4][R]; // column pair c: columns 8h + 2c, 8h + 2c + 1
    for (int64_t h = 0; 8 * h < a; ++h) {
        const double* B = block + 16 * R * h; // group 2h, then 2h + 1 at 8 R further
        for (int i = 0; i < R; ++i) {
            const int64_t at = i * a + 8 * h;
            for (int c = 0; c < 4; ++c) {
                const double* tw = B + 8 * R * (c >> 1) + 8 * i + 4 * (c & 1);
                x[c][i] = conjMul({loadU(re + at + 2 * c), loadU(im + at + 2 * c)}, loadPair(tw));
            }
        }
        for (int c = 0; c < 4; ++c) {
            shortColumn<R>(x[c], ST);
        }
        for (int i = 0; i < R; ++i) {
            const int64_t at = i * a + 8 * h;
            for (int c = 0; c < 4; ++c) {
                _mm_storeu_pd(re + at + 2 * c, x[c][i].re);
                _mm_storeu_pd(im + at + 2 * c, x[c][i].im);
            }
        }
    }
}

inline uint32_t reverseBits(uint32_t v, int bits) {
    uint32_t r = 0;
    for (int i = 0; i < bits; ++i) {
        r = (r << 1) | ((v >> i) & 1u);
    }
    return r;
}

// dst[rev_m(i)] = src[i] for n = 2^m doubles, bits unchanged. Below 256
// elements the generic walk of the swap list; from 256 on in tiles: with
// i = a 2^(m-4) + b 2^4 + c (a, c < 16), rev_m(i) = rev_4(c) 2^(m-4) +
// rev_(m-8)(b) 2^4 + rev_4(a), so for each b the 16 runs of 16 source
// elements at a 2^(m-4) + b 2^4 fill, transposed, the 16 runs of 16
// destination elements at r 2^(m-4) + rev(b) 2^4. Every cache line is read
// and written whole, where the list walk lands anywhere in the arrays.
inline void bitRevCopy(const double* src, double* dst, int32_t n, const int32_t* swaps) {
    if (n < 256) {
        ::bitRevCopy(src, dst, n, swaps);
        return;
    }
    int m = 0;
    while ((int64_t(1) << m) < n) {
        ++m;
    }
    static constexpr uint8_t kRev4[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    const int64_t stride = int64_t(1) << (m - 4);
    const uint32_t middle = uint32_t(1) << (m - 8);
    alignas(16) double tile[16][16];
    constexpr uint32_t kAhead = 4; // tiles
    for (uint32_t b = 0; b < middle; ++b) {
        if (b + kAhead < middle) {
            // Sixteen source streams and a destination tile anywhere: ask for
            // the lines of the tile kAhead steps on.
            const int64_t next = 16 * int64_t(b + kAhead);
            const int64_t nextTo = 16 * int64_t(reverseBits(b + kAhead, m - 8));
            for (int r = 0; r < 16; ++r) {
                for (int line = 0; line < 16; line += 8) {
                    _mm_prefetch(reinterpret_cast<const char*>(src + r * stride + next + line),
                                 _MM_HINT_T0);
                    _mm_prefetch(reinterpret_cast<const char*>(dst + r * stride + nextTo + line),
                                 _MM_HINT_T0);
                }
            }
        }
        for (int a = 0; a < 16; ++a) {
            const double* row = src + a * stride + 16 * int64_t(b);
            for (int c = 0; c < 16; ++c) {
                tile[kRev4[c]][kRev4[a]] = row[c];
            }
        }
        const int64_t to = 16 * int64_t(reverseBits(b, m - 8));
        for (int r = 0; r < 16; ++r) {
            double* row = dst + r * stride + to;
            for (int c = 0; c < 16; c += 2) {
                _mm_storeu_pd(row + c, _mm_load_pd(&tile[r][c]));
            }
        }
    }
}

} // namespace split64simd

// The passes of the pair-split builds, as the shared body calls them.
struct SplitSimdPasses {
    static void prefetch(const void*) {}
    static void bitRevCopy(const double* src, double* dst, int32_t n, const int32_t* swaps) {
        split64simd::bitRevCopy(src, dst, n, swaps);
    }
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
        split64simd::gather<1>(re, im, work, block, a, R);
    }
    static void scatter(double* re, double* im, const double* work, int64_t a, int64_t R) {
        split64simd::scatter<1>(re, im, work, a, R);
    }
    // Columns of 8 or 16 points: the whole column phase in one routine; false
    // for longer columns. Rows of a SIMD plan hold a multiple of 8 points.
    static bool smallColumns(double* re, double* im, const double* block, int64_t a, int64_t R,
                             const double* T) {
        if (R == 8) {
            split64simd::smallColumns<8>(re, im, block, a, T);
        } else if (R == 16) {
            split64simd::smallColumns<16>(re, im, block, a, T);
        } else {
            return false;
        }
        return true;
    }
    // Two groups at once (eight columns), with their column passes: the
    // second group's buffers follow the first's, 128 R bytes in all, within
    // the work of a pair-split plan (its scratch of 64 R bytes plus the
    // 128 KiB of the leaf pass, which the column phase does not use).
    static void columns2(double* re, double* im, double* work, const double** block, int64_t a,
                         int64_t R, const double* T) {
        split64simd::gather<2>(re, im, work, block, a, R);
        for (int t = 0; t < 8; ++t) {
            split64simd::columnPass(work + 2 * R * t, R, T);
        }
        split64simd::scatter<2>(re, im, work, a, R);
    }
};

} // namespace
