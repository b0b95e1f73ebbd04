// The single-precision FFT of one build: spec build, init, transform entry
// and passes, written once and instantiated by each build's own file for its
// own level only (internal linkage, so no build shares code with another).
//
// Level 1 (generic) computes in double and rounds to float where it stores
// and at the fixed rounding points of its butterflies (the x87 unit at its
// default 53 bits); single passes up to 1024 points on twiddle triples, split
// table D. The SIMD levels round every operation to float and work in the
// quad-split layout (four real parts, then four imaginary parts, per block of
// four points) on the stage twiddle tables: SSE up to 1024 points on split
// table D with recursive halving for orders 11 and 12, SSE2/SSE3 up to 16384
// points on split table C; their vector passes (fft/x86/fft_c32f_simd.h)
// come in as the policy P. -ffp-contract=off keeps every operation separate.
#pragma once

#include <cstdint>
#include <cstring>

#include "fft/fft_c32f.h"
#include "fft/fft_float_round.h"
#include "kernels/prim_alloc.h"

namespace {

// Computes an inverse complex FFT of interleaved float points, working in dst once the input is in
// bit-reversed order. init() allocates the spec and build() fills its table slots. inv() then
// picks a path by order: fixed kernels up to order 3, one fused or single pass up to kLeafMax, and
// beyond that invLarge(), which goes to fourStep() or radix2Large(). The paths share the spec's
// slots (0 permutation list, 1 leaf twiddles, 2 radix-2 twiddles, from 6 column passes, from 9
// block tables) and one work buffer. Scaling is applied at the leaves, before later stages combine
// them.
template <typename T> struct Cx32 {
    T re;
    T im;
};

// A value the generic build stores as a float before it uses it again.
template <typename T> [[gnu::always_inline]] inline T rnd(T v) {
    return roundedToFloat(v);
}
template <typename T> inline Cx32<T> rnd(Cx32<T> v) {
    return {rnd(v.re), rnd(v.im)};
}

// x conj(w).
template <typename T> inline Cx32<T> conjMul(Cx32<T> x, Cx32<T> w) {
    // The block tables filled by lookup() in fft_plan.cpp hold exp(-2 pi i e / c), so multiplying
    // by the conjugate gives the positive exponent of the inverse transform.
    return {x.re * w.re + x.im * w.im, x.im * w.re - x.re * w.im};
}

// Point view of interleaved float data, read into T.
template <typename T> struct CplxView {
    // Borrowed pointer. Indices count complex points, two floats each, so point 3 is d[6] and
    // d[7]; set() is where a double result narrows to float.
    float* d;
    Cx32<T> get(int64_t k) const { return {T(d[2 * k]), T(d[2 * k + 1])}; }
    void set(int64_t k, Cx32<T> v) const { d[2 * k] = float(v.re), d[2 * k + 1] = float(v.im); }
};

// Radix-4 butterfly tail; the generic build rounds B (butterflies without
// twiddles) or D.re where its rounding points say.
// Inlined into the loops, so the parts stay in registers: a call returning
// its results through the stack stalls on store forwarding at every
// butterfly.
template <typename T, typename V>
[[gnu::always_inline]] inline void finish4(const V& x, int64_t j, int64_t s, Cx32<T> a0, Cx32<T> t1,
                                           Cx32<T> t2, Cx32<T> t3, bool roundB, bool roundDre) {
    // The outputs are A + C, B + iD, A - C and B - iD at j, j + s, j + 2s and j + 3s; the +i on
    // the second is the inverse direction. Because runs arrive in bit-reversed order, the run at
    // distance s is the one paired with a0, so t1 is the term that carries twice the twiddle
    // exponent of t2.
    const Cx32<T> A{a0.re + t1.re, a0.im + t1.im};
    Cx32<T> B{a0.re - t1.re, a0.im - t1.im};
    const Cx32<T> C{t2.re + t3.re, t2.im + t3.im};
    Cx32<T> D{t2.re - t3.re, t2.im - t3.im};
    if (roundB) {
        B = rnd(B);
    }
    if (roundDre) {
        D.re = rnd(D.re);
    }
    // The inputs came in by value, so these stores may overwrite the four points they were read
    // from.
    x.set(j, {A.re + C.re, A.im + C.im});
    x.set(j + 2 * s, {A.re - C.re, A.im - C.im});
    x.set(j + s, {B.re - D.im, B.im + D.re});
    x.set(j + 3 * s, {B.re + D.im, B.im - D.re});
}

template <typename T, typename V>
[[gnu::always_inline]] inline void radix2Tail(const V& x, int64_t j, int64_t s, Cx32<T> a0,
                                              Cx32<T> b) {
    x.set(j, {a0.re + b.re, a0.im + b.im});
    x.set(j + s, {a0.re - b.re, a0.im - b.im});
}

// Exact for powers of two. Other values round up (5 gives 3), and n <= 1 gives 0.
inline int log2Of(int64_t n) {
    int r = 0;
    while ((int64_t(1) << r) < n) {
        ++r;
    }
    return r;
}

// ---- Generic single pass (double intermediates) ----
using GD = double;
using GCx = Cx32<GD>;

// Row e is six floats, the complex powers e, 2e and 3e, and p selects one of them. For e = 5, p =
// 2 it reads T[34] and T[35].
inline GCx triple(const float* T, int64_t e, int p) {
    return {GD(T[6 * e + 2 * p]), GD(T[6 * e + 2 * p + 1])};
}

// Takes n points in bit-reversed order and leaves the transform in natural order, in place. n must
// be a power of two and at least 4, since the first loop always handles whole groups of four. Run
// lengths grow 4, 16, 64 for n = 64, but 4, 8, 32 for n = 32, where one radix-2 stage absorbs the
// odd factor of two.
inline void genericPass(float* data, int64_t n, const float* T) {
    const CplxView<GD> x{data};
    for (int64_t g = 0; g < n; g += 4) {
        finish4(x, g, 1, x.get(g), x.get(g + 1), x.get(g + 2), x.get(g + 3), true, false);
    }
    int64_t s;
    if (log2Of(n) % 2 != 0) {
        if (n >= 8) {
            // Row n / 8 gives the eighth root, whose parts are equal in size and opposite in sign
            // (c and sg = -c). The four products of this stage therefore need one multiplication
            // per part at most: point 1 uses c, point 2 is a plain multiplication by i, and point
            // 3 uses sg.
            const GCx w = triple(T, n / 8, 0);
            const GD c = w.re, sg = w.im;
            for (int64_t g = 0; g < n; g += 8) {
                const GCx a[4] = {x.get(g + 4), x.get(g + 5), x.get(g + 6), x.get(g + 7)};
                const GCx a0[4] = {x.get(g), x.get(g + 1), x.get(g + 2), x.get(g + 3)};
                radix2Tail(x, g, 4, a0[0], a[0]);
                radix2Tail(x, g + 1, 4, a0[1], {(a[1].re - a[1].im) * c, (a[1].im + a[1].re) * c});
                radix2Tail(x, g + 2, 4, a0[2], {-a[2].im, a[2].re});
                radix2Tail(x, g + 3, 4, a0[3],
                           {(a[3].re + a[3].im) * sg, (a[3].im - a[3].re) * sg});
            }
        }
        s = 8;
    } else {
        if (n >= 16) {
            const int64_t e = n / 16;
            // With e = n / 16 these are powers 1, 2 and 3 of the sixteenth root. The other powers
            // that k = 1 to 3 need (4, 6 and 9) are derived from them below, so this stage reads
            // the table once for all groups.
            const GCx w1 = triple(T, e, 0), w2 = triple(T, e, 1), w3 = triple(T, e, 2);
            const GD c2 = w2.re, s2 = w2.im, c3 = w3.re, s3 = w3.im;
            for (int64_t g = 0; g < n; g += 16) {
                finish4(x, g, 4, x.get(g), x.get(g + 4), x.get(g + 8), x.get(g + 12), true, false);
                GCx a1 = x.get(g + 5), a2 = x.get(g + 9), a3 = x.get(g + 13);
                // k = 1: the point at distance 4 takes power 2, the one at 8 power 1 and the one
                // at 12 power 3. Power 2 has equal-sized parts, so its product is a sum and a
                // difference times c2.
                finish4(x, g + 1, 4, x.get(g + 1), GCx{(a1.re - a1.im) * c2, (a1.re + a1.im) * c2},
                        conjMul(a2, w1), conjMul(a3, w3), false, false);
                a1 = x.get(g + 6), a2 = x.get(g + 10), a3 = x.get(g + 14);
                // k = 2: the powers are 4, 2 and 6. Power 4 is a quarter turn, done by swapping
                // the parts and negating one, with no rounding.
                finish4(x, g + 2, 4, x.get(g + 2), GCx{-a1.im, a1.re},
                        GCx{(a2.re - a2.im) * c2, (a2.re + a2.im) * c2},
                        GCx{(a3.re + a3.im) * s2, (a3.im - a3.re) * s2}, false, true);
                a1 = x.get(g + 7), a2 = x.get(g + 11), a3 = x.get(g + 15);
                // k = 3: the powers are 6, 3 and 9. Power 9 equals s3 + i c3, that is w3 with its
                // parts exchanged, so the last product uses s3 where conjMul would use the real
                // part and c3 where it would use the imaginary part.
                finish4(x, g + 3, 4, x.get(g + 3), GCx{(a1.re + a1.im) * s2, (a1.im - a1.re) * s2},
                        conjMul(a2, w3), GCx{a3.re * s3 + a3.im * c3, a3.im * s3 - a3.re * c3},
                        false, true);
            }
        }
        s = 16;
    }
    // s is the length of the finished runs; each round joins four of them into one of 4s. The loop
    // body is skipped when the stages above already reached n.
    for (; 4 * s <= n; s *= 4) {
        for (int64_t g = 0; g < n; g += 4 * s) {
            finish4(x, g, s, x.get(g), x.get(g + s), x.get(g + 2 * s), x.get(g + 3 * s), true,
                    false);
            for (int64_t k = 1; k < s; ++k) {
                // Scales the exponent from the 4s-point stage to the n-point table. For n = 256, s
                // = 16, k = 5 it is 5 * 256 / 64 = 20. As k < s, e stays below n / 4.
                const int64_t e = k * n / (4 * s);
                const int64_t j = g + k;
                // The point at distance s takes entry 1 (power 2e) and the one at 2s entry 0
                // (power e), the bit-reversed pairing that finish4() expects. Which values are
                // rounded here and in the k = 0 butterfly is part of the numeric result, so moving
                // a rnd() changes output bits.
                finish4(x, j, s, x.get(j), rnd(conjMul(x.get(j + s), triple(T, e, 1))),
                        conjMul(x.get(j + 2 * s), triple(T, e, 0)),
                        conjMul(x.get(j + 3 * s), triple(T, e, 2)), false, true);
            }
        }
    }
}

// The radix-2 combination of adjacent transformed runs, 128 butterflies a
// chunk, each chunk's twiddles serving every pair of the stage; T is the
// type of the product (double generic, float SIMD).
template <typename T> void combine(float* data, int64_t n, int64_t len, const float* Q) {
    const CplxView<T> x{data};
    constexpr int64_t kChunk = 128;
    // len is the length of runs already transformed; each stage doubles it until one run of n
    // remains. Q holds the first quarter of the n-point roots, and stride thins it for the shorter
    // stages: with n = 4096, len = 1024 reads every second root and len = 2048 reads each one.
    for (; len < n; len *= 2) {
        const int64_t stride = n / (2 * len);
        const int64_t half = len / 2;
        for (int64_t c0 = 0; c0 < half; c0 += kChunk) {
            const int64_t c1 = c0 + kChunk < half ? c0 + kChunk : half;
            for (int64_t base = 0; base < n; base += 2 * len) {
                // First half of the butterflies, k < len / 2, whose roots lie in the first quarter
                // that Q covers.
                for (int64_t k = c0; k < c1; ++k) {
                    const Cx32<T> w{T(Q[2 * k * stride]), T(Q[2 * k * stride + 1])};
                    const Cx32<T> a1 = x.get(base + len + k);
                    radix2Tail(x, base + k, len, x.get(base + k), conjMul(a1, w));
                }
                // Second half, k + len / 2. Its root is the one for k turned by a further quarter,
                // so the product is i times conjMul(a1, w): the real part is the negated imaginary
                // part, and the imaginary part is the real one. This is why a quarter table is
                // enough.
                for (int64_t k = c0; k < c1; ++k) {
                    const Cx32<T> w{T(Q[2 * k * stride]), T(Q[2 * k * stride + 1])};
                    const int64_t j = base + half + k;
                    const Cx32<T> a1 = x.get(j + len);
                    const Cx32<T> b{a1.re * w.im - a1.im * w.re, a1.im * w.im + a1.re * w.re};
                    radix2Tail(x, j, len, x.get(j), b);
                }
            }
        }
    }
}

// Generic scaling: each product rounded once to float.
inline void scaleGeneric(float factor, float* v, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        // Two 24-bit significands multiply exactly in the 53 bits of a double, so the conversion
        // to float is the one rounding step.
        v[i] = float(double(v[i]) * double(factor));
    }
}

// dst[rev_m(i)] = src[i] for 8-byte elements, moved bit for bit.
inline void bitRevCopy32(const void* srcV, void* dstV, int32_t n, const int32_t* swaps) {
    const uint8_t* src = static_cast<const uint8_t*>(srcV);
    uint8_t* dst = static_cast<uint8_t*>(dstV);
    auto mv = [&](int64_t to, int64_t from) { std::memcpy(dst + 8 * to, src + 8 * from, 8); };
    // Sizes below 8 are moved directly and swaps is not read. For n = 4 only points 1 and 2 trade
    // places; for n = 2 both stay, and for n = 1 the two moves are the same one.
    if (n < 8) {
        mv(0, 0);
        mv(n - 1, n - 1);
        if (n > 2) {
            mv(1, 2);
            mv(2, 1);
        }
        return;
    }
    const int32_t h = n / 2;
    auto cross = [&](int32_t u, int32_t v) {
        // u and v are even, below h, and bit reversals of each other, so one list entry settles
        // four points: setting the top bit of the source sets the low bit of the target, and the
        // reverse. For n = 16, cross(2, 4) moves 2 to 4, 10 to 5, 3 to 12 and 11 to 13.
        mv(v, u);
        mv(v + 1, h + u);
        mv(h + v, u + 1);
        mv(h + v + 1, h + u + 1);
    };
    const int32_t* p = swaps;
    // The list starts with pairs ended by a zero. Entries are twice the point index, hence the
    // halving. Each pair is crossed both ways because this is a copy: src and dst must not
    // overlap, or later moves would read overwritten points.
    for (; *p != 0; p += 2) {
        cross(p[0] / 2, p[1] / 2);
        cross(p[1] / 2, p[0] / 2);
    }
    // Point 0 is its own reversal but cannot be listed, as zero is the terminator, so it is
    // handled here.
    cross(0, 0);
    // After the zero come the points that are their own reversal, one entry each, until an entry
    // whose half is not positive.
    for (++p; *p / 2 > 0; ++p) {
        cross(*p / 2, *p / 2);
    }
}

// P holds the passes of the SIMD builds (pass, fused, scale, gather, scatter,
// pointsToQuads, radix2Stage, combine); the generic build reads none of them.
struct C32NoSimdPasses {};

// All state lives in the spec, so the members are static. The limits below have to agree with
// primFftPlanRulesOf(): its leafLimit of 15 or 11 is kLeafMax + 1, and the builder and the passes
// choose the same row path only while that holds.
template <int Level, typename P = C32NoSimdPasses> struct C32Build {
    static constexpr bool kSimd = Level >= PRIM_LEVEL_SSE;
    static constexpr bool kWide = Level >= PRIM_LEVEL_SSE2;
    static constexpr int32_t kLeafMax = kWide ? 14 : 10; // longest single pass
    // Orders up to here do permutation and pass in one P::fused call. 0 turns it off for the
    // generic build.
    static constexpr int32_t kFusedMax = kWide ? 13 : kSimd ? 9 : 0;
    static constexpr int32_t kIndexMax = kFusedMax; // slot 0 holds the index list up to here
    // Bytes added to the plan's column scratch so that a leaf pass has its own room too. In the
    // SIMD builds it is the formula build() uses for a single pass of kBlock points: 8 * 16384 +
    // 16 = 131088 and 8 * 1024 + 16 = 8208.
    static constexpr int32_t kPlanSlack = kWide ? 131088 : kSimd ? 8208 : 16;
    static constexpr int64_t kBlock = kWide ? 16384 : 1024; // blocked-path leaf

    static const PrimFftSplitTable& split() {
        return kWide ? primFftSplitTableC : primFftSplitTableD;
    }
    static const PrimFftKernelTable& kernels() {
        switch (Level) {
        case PRIM_LEVEL_SSE:
            return primFftKernelTable32f_Sse;
        case PRIM_LEVEL_SSE2:
            return primFftKernelTable32f_Sse2;
        case PRIM_LEVEL_SSE3:
            return primFftKernelTable32f_Sse3;
        default:
            return primFftKernelTable32f_Generic;
        }
    }
    static void bitRevInPlace(float* data, int32_t n, const int32_t* swaps) {
        switch (Level) {
        case PRIM_LEVEL_SSE:
            primFftBitRevInPlace64_Sse(data, n, swaps);
            break;
        case PRIM_LEVEL_SSE2:
            primFftBitRevInPlace64_Sse2(data, n, swaps);
            break;
        case PRIM_LEVEL_SSE3:
            primFftBitRevInPlace64_Sse3(data, n, swaps);
            break;
        default:
            primFftBitRevInPlace64_Generic(data, n, swaps);
            break;
        }
    }
    static void toBitReversed(const float* src, float* dst, int32_t n, const int32_t* swaps) {
        // Only equal pointers select the in-place form. In the SIMD builds any other overlap would
        // corrupt the copy.
        if (src == dst) {
            bitRevInPlace(dst, n, swaps);
        } else if constexpr (kSimd) {
            bitRevCopy32(src, dst, n, swaps);
        } else {
            primFftBitRevCopy64_Generic(src, dst, n, swaps);
        }
    }

    static void scale(float factor, float* v, int64_t count) {
        if constexpr (kSimd) {
            P::scale(factor, v, count);
        } else {
            scaleGeneric(factor, v, count);
        }
    }
    static void scaleRow(const PrimFftSpec* spec, float* data, int64_t n) {
        // n counts points and scale() counts floats, hence 2 * n. Each large path calls this once
        // per leaf block, so every point is scaled once; a further call in a combining stage would
        // apply the factor twice.
        if (spec->invScaled == 1) {
            scale(spec->factor, data, 2 * n);
        }
    }
    static const float* slot(const PrimFftSpec* spec, int k) {
        return static_cast<const float*>(spec->tables[k]);
    }

    // Leaf pass: interleaved in, interleaved (generic) or quad-split (SIMD) out.
    static void leaf(float* data, int64_t n, const float* T, uint8_t* work) {
        if constexpr (kSimd) {
            // The last argument of P::pass selects the output: 0 leaves quad-split data for a
            // following stage, 1 writes interleaved points.
            P::pass(data, n, T, work, 0);
        } else {
            (void)work;
            genericPass(data, n, T);
        }
    }

    // The blocked radix-2 path: leaf blocks from the last to the first, then
    // the combination (interleaved in and out).
    static void radix2Large(const PrimFftSpec* spec, float* data, int64_t n, uint8_t* work) {
        if constexpr (Level == PRIM_LEVEL_SSE) {
            radix2Split(spec, data, n, slot(spec, 2), work, 1);
        } else {
            // n must be a multiple of kBlock. Slot 1 holds the twiddles for exactly kBlock points
            // here, because the plan builder makes it for order leafLimit - 1.
            for (int64_t b = n - kBlock; b >= 0; b -= kBlock) {
                if constexpr (kSimd) {
                    P::pass(data + 2 * b, kBlock, slot(spec, 1), work, 1);
                } else {
                    genericPass(data + 2 * b, kBlock, slot(spec, 1));
                }
                scaleRow(spec, data + 2 * b, kBlock);
            }
            if constexpr (kSimd) {
                P::combine(data, n, kBlock, slot(spec, 2));
            } else {
                combine<double>(data, n, kBlock, slot(spec, 2));
            }
        }
    }

    // SSE recursive halving on quad-split halves.
    static void radix2Split(const PrimFftSpec* spec, float* data, int64_t n, const float* level,
                            uint8_t* work, int32_t interleave) {
        const int64_t h = n / 2;
        for (int half = 0; half < 2; ++half) {
            float* d = data + 2 * h * half;
            // Recursion ends at two 1024-point passes, so n must be a power of two of at least
            // 2048. Scaling is done here, on the leaves.
            if (n == 2048) {
                P::pass(d, 1024, slot(spec, 1), work, 0);
                scaleRow(spec, d, 1024);
            } else {
                // The chained table begins with the n / 2 floats of this stage, followed by those
                // of the next smaller one. For n = 4096 the inner calls read from level + 2048,
                // and both halves share that part. They pass interleave 0 because the stage below
                // reads quad-split data.
                radix2Split(spec, d, h, level + n / 2, work, 0);
            }
        }
        P::radix2Stage(data, n, level, interleave);
    }
    // Generic columns: products with the interleaved block table.
    static void genericColumns(float* data, float* cols, const float* B, int64_t a, int64_t R,
                               const float* T) {
        // Works on four neighbouring columns at a time, so a must be a multiple of 4. cols takes 4
        // * R points, 32 * R bytes, which is the scratch size that the plan builder records in
        // workSize.
        for (int64_t g = 0; 4 * g < a; ++g) {
            for (int64_t i = 0; i < R; ++i) {
                for (int t = 0; t < 4; ++t) {
                    // Same indexing as fillBlockTable(): group g, then row i, then column t. Rows
                    // already stand in bit-reversed order from the initial permutation, so each
                    // gathered column is valid input for genericPass() without another reordering.
                    const int64_t at = (g * R + i) * 4 + t;
                    const GCx w{GD(B[2 * at]), GD(B[2 * at + 1])};
                    const GCx v = conjMul(CplxView<GD>{data}.get(i * a + 4 * g + t), w);
                    CplxView<GD>{cols}.set(t * R + i, v);
                }
            }
            for (int t = 0; t < 4; ++t) {
                genericPass(cols + 2 * R * t, R, T);
            }
            for (int64_t i = 0; i < R; ++i) {
                for (int t = 0; t < 4; ++t) {
                    std::memcpy(data + 2 * (i * a + 4 * g + t), cols + 2 * (t * R + i), 8);
                }
            }
        }
    }

    static void fourStep(const PrimFftSpec* spec, float* data, int32_t m, int32_t depth,
                         uint8_t* work) {
        // Treats the 2^m points as R rows of a points: transform the rows, multiply by the block
        // table, then transform the columns. With m = 18 and b = 6 that would be 64 rows of 4096
        // points. b must not be 0 here; callers test split() first.
        const int32_t b = split()[m];
        const int64_t R = int64_t(1) << b;
        const int64_t a = int64_t(1) << (m - b);
        for (int64_t i = 0; i < R; ++i) {
            float* row = data + 2 * a * i;
            // These branches mirror Builder::level() in fft_plan.cpp, which decides by the same
            // tests what slots 1 and 2 contain. Changing one side alone would run a pass on a
            // table of another size.
            if (m - b <= kLeafMax) {
                leaf(row, a, slot(spec, 1), work);
                scaleRow(spec, row, a);
            } else if (split()[m - b] != 0) {
                fourStep(spec, row, m - b, depth + 1, work);
            } else if constexpr (Level == PRIM_LEVEL_SSE) {
                radix2Split(spec, row, a, slot(spec, 2), work, 0);
            } else {
                // radix2Large() returns interleaved points, while the SIMD column step reads
                // quad-split rows, hence the conversion.
                radix2Large(spec, row, a, work);
                if constexpr (kSimd) {
                    P::pointsToQuads(row, a);
                }
            }
        }
        const float* B = slot(spec, 9 + depth);
        const float* T = slot(spec, 6 + depth);
        // The rows are finished with work by now, so the columns can reuse the same bytes from the
        // start.
        float* cols = reinterpret_cast<float*>(work);
        if constexpr (!kSimd) {
            genericColumns(data, cols, B, a, R, T);
        } else {
            for (int64_t g = 0; 4 * g < a; ++g) {
                P::gather(data + 8 * g, cols, B + 8 * g * R, a, R);
                for (int t = 0; t < 4; ++t) {
                    P::pass(cols + 2 * R * t, R, T, nullptr, 0); // aligned: in place
                }
                // Only the outermost level writes interleaved output; a nested one leaves
                // quad-split rows for the level above.
                P::scatter(data + 8 * g, cols, a, R, depth == 0);
            }
        }
    }

    static void invLarge(const PrimFftSpec* spec, float* data, int32_t m, uint8_t* work) {
        // Zero in the split table means that this order has no row and column split, and is done
        // by radix-2 stages over leaf blocks.
        if (split()[m] != 0) {
            fourStep(spec, data, m, 0, work);
        } else {
            radix2Large(spec, data, int64_t(1) << m, work);
        }
    }

    // Fills the slots and workSize. A caller may pass its own sine table with its order; otherwise
    // one is built and freed before returning. On failure the tables made so far stay in the spec,
    // and init() releases them by destroying it.
    static PrimStatus build(PrimFftSpec* spec, int32_t order, const float* sine,
                            int32_t sineOrder) {
        if (order > kPrimFftC32fMaxOrder) {
            return PRIM_STS_NO_MEMORY; // its tables exceed 32-bit byte counts
        }
        spec->tables[0] = nullptr;
        // Two different list formats share slot 0: the index form is what P::fused reads, the pair
        // form what toBitReversed() reads. kIndexMax equals kFusedMax so that inv() meets the
        // right one.
        spec->tables[0] =
            order <= kIndexMax ? primFftBuildBitRevIndex(order) : primFftBuildBitRevPairs(order);
        if (!spec->tables[0]) {
            return PRIM_STS_NO_MEMORY;
        }
        float* own = nullptr;
        if (!sine) {
            own = primFftBuildSineTable32f(order);
            if (!own) {
                return PRIM_STS_NO_MEMORY;
            }
            sine = own;
            sineOrder = order;
        }
        PrimStatus status = PRIM_STS_OK;
        if (order <= kLeafMax) {
            spec->tables[1] = kSimd ? primFftBuildStageTwiddles32fc(order, sine, sineOrder)
                                    : primFftBuildTwiddleTriples32fc(order, sine, sineOrder);
            if (!spec->tables[1]) {
                status = PRIM_STS_NO_MEMORY;
            } else {
                // Bytes for a copy of the points plus 16: order 10 gives 8208. The generic pass
                // works in place and needs none.
                spec->workSize = kSimd ? int32_t(8 * (int64_t(1) << order) + 16) : 0;
            }
        } else {
            // The plan builder raises workSize to its largest scratch and does not reset it, so it
            // has to start at zero.
            spec->workSize = 0;
            switch (Level) {
            case PRIM_LEVEL_SSE:
                status = primFftBuildPlan32fc_Sse(spec, order, sine, sineOrder);
                break;
            case PRIM_LEVEL_SSE2:
                status = primFftBuildPlan32fc_Sse2(spec, order, sine, sineOrder);
                break;
            case PRIM_LEVEL_SSE3:
                status = primFftBuildPlan32fc_Sse3(spec, order, sine, sineOrder);
                break;
            default:
                status = primFftBuildPlan32fc_Generic(spec, order, sine, sineOrder);
                break;
            }
            if (status == PRIM_STS_OK) {
                spec->workSize += kPlanSlack;
            }
        }
        primFree(own);
        return status;
    }

    // Writes *out on success alone; each failure after the allocation destroys the spec first.
    static PrimStatus init(PrimFftSpec** out, int32_t order, int32_t flag, int32_t hint) {
        if (!out) {
            return PRIM_STS_NULL_PTR;
        }
        if (order < 0 || order > kPrimFftMaxOrder) {
            return PRIM_STS_FFT_ORDER;
        }
        auto* spec = static_cast<PrimFftSpec*>(primMalloc(sizeof(PrimFftSpec)));
        if (!spec) {
            return PRIM_STS_NO_MEMORY;
        }
        // Clears the slots and workSize, so a spec of order 3 or less, which skips build(),
        // reports no buffer need.
        std::memset(static_cast<void*>(spec), 0, sizeof(*spec));
        spec->id = PRIM_FFT_ID_C32F;
        spec->order = order;
        spec->hint = hint;
        spec->level = PrimCpuLevel(Level);
        if (primFftSetScale(spec, flag) != PRIM_STS_OK) {
            primFftDestroy32f(spec);
            return PRIM_STS_FFT_FLAG;
        }
        if (order > 3) {
            const PrimStatus s = build(spec, order, nullptr, 0);
            if (s != PRIM_STS_OK) {
                primFftDestroy32f(spec);
                return s;
            }
        }
        *out = spec;
        return PRIM_STS_OK;
    }

    static PrimStatus inv(const float* src, float* dst, const PrimFftSpec* spec, uint8_t* buffer) {
        if (!spec) {
            return PRIM_STS_NULL_PTR;
        }
        // The level must match too, since slot layouts differ between builds and another build's
        // passes would misread them.
        if (spec->id != PRIM_FFT_ID_C32F || spec->level != PrimCpuLevel(Level)) {
            return PRIM_STS_BAD_SPEC;
        }
        if (!src || !dst) {
            return PRIM_STS_NULL_PTR;
        }
        const int32_t order = spec->order;
        // These orders have no tables; the kernel is picked by order and, when scaled, receives
        // the factor directly.
        if (order <= 3) {
            if (spec->invScaled == 1) {
                kernels().template kernel<PrimFft32fScaledKernelFn>(PRIM_FFT_ROW_INV_CPLX_SCALED,
                                                                    order)(src, dst, spec->factor);
            } else {
                kernels().template kernel<PrimFft32fKernelFn>(PRIM_FFT_ROW_INV_CPLX, order)(src,
                                                                                            dst);
            }
            return PRIM_STS_OK;
        }
        PrimFftWork work;
        if (work.take(spec->workSize, buffer) != PRIM_STS_OK) {
            return PRIM_STS_NO_MEMORY;
        }
        const int32_t n = int32_t(1) << order;
        const int32_t* list = static_cast<const int32_t*>(spec->tables[0]);
        if constexpr (kSimd) {
            // Has to come before toBitReversed(), because the list of these orders is in the index
            // format.
            if (order <= kFusedMax) {
                P::fused(src, dst, n, slot(spec, 1), list, work.data());
                scaleRow(spec, dst, n);
                return PRIM_STS_OK;
            }
        }
        toBitReversed(src, dst, n, list);
        if (order <= kLeafMax) {
            if constexpr (kSimd) {
                P::pass(dst, n, slot(spec, 1), work.data(), 1);
            } else {
                genericPass(dst, n, slot(spec, 1));
            }
            scaleRow(spec, dst, n);
        } else {
            invLarge(spec, dst, order, work.data());
        }
        return PRIM_STS_OK;
    }
};

// Gives the byte size of the buffer for inv(), 0 when none is needed. The build level is not
// compared here, only the kind of spec.
inline PrimStatus getBufSize32fc(const PrimFftSpec* spec, int32_t* size) {
    if (!size || !spec) {
        return PRIM_STS_NULL_PTR;
    }
    if (spec->id != PRIM_FFT_ID_C32F) {
        return PRIM_STS_BAD_SPEC;
    }
    *size = spec->workSize;
    return PRIM_STS_OK;
}

} // namespace

// The members of build suffix S at level L.
#define ZOLVANE_FFT_C32F_DEFINE(S, L, P)                                                           \
    using Build##S = C32Build<L, P>;                                                               \
    PrimStatus primFftInit32fc##S(PrimFftSpec** out, int32_t order, int32_t flag, int32_t hint) {  \
        return Build##S::init(out, order, flag, hint);                                             \
    }                                                                                              \
    PrimStatus primFftBuild32fc##S(PrimFftSpec* spec, int32_t order, const float* sine,            \
                                   int32_t sineOrder) {                                            \
        return Build##S::build(spec, order, sine, sineOrder);                                      \
    }                                                                                              \
    PrimStatus primFftInv32fc##S(const float* src, float* dst, const PrimFftSpec* spec,            \
                                 uint8_t* work) {                                                  \
        return Build##S::inv(src, dst, spec, work);                                                \
    }                                                                                              \
    void primFftScale32f##S(float factor, float* data, int32_t count) {                            \
        Build##S::scale(factor, data, count);                                                      \
    }                                                                                              \
    void primFftInvLarge32fc##S(const PrimFftSpec* spec, float* data, int32_t order,               \
                                uint8_t* work) {                                                   \
        Build##S::invLarge(spec, data, order, work);                                               \
    }                                                                                              \
    void primFftFourStep32fc##S(const PrimFftSpec* spec, float* data, int32_t m, int32_t depth,    \
                                uint8_t* work) {                                                   \
        Build##S::fourStep(spec, data, m, depth, work);                                            \
    }                                                                                              \
    void primFftRadix2Large32fc##S(const PrimFftSpec* spec, float* data, int32_t n,                \
                                   uint8_t* work) {                                                \
        Build##S::radix2Large(spec, data, n, work);                                                \
    }
