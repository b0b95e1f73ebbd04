// The split-double FFT of one build: spec build, init, transform entry and
// passes, written once and instantiated by each build's own file for its own
// level only (internal linkage, so no build shares code with another).
//
// Level 1 (generic) and 2 (SSE) are scalar: single passes up to 512 points
// on twiddle triples, split table B, 512-point leaf blocks. The SSE single
// pass follows the column-pass plan, so its last bits differ from the generic
// one. Levels 3 (SSE2) and 4 (SSE3) work in a pair-split copy (two points as
// re re im im) in the work buffer, with single passes up to 8192 points on
// the stage twiddle tables and split table A; they round differently again.
// Every operation is one double operation in the grouping written here;
// -ffp-contract=off keeps it so.
#pragma once

#include <cstdint>
#include <cstring>

#include "fft/fft_split64f.h"
#include "kernels/prim_alloc.h"

namespace {

// Computes the inverse FFT on split double arrays, from building the record of tables to the
// finished output, with the build level fixed at compile time. init fills a record through build;
// inv checks it, sends orders 0 to 3 to the small kernels, and for larger orders brings the points
// into bit-reversed order and runs a single pass, or the four-step or blocked path above kLeafMax.
// The butterfly helpers are templates over a point view, so split arrays and interleaved columns
// share them. Above order 3, scaling goes with the row or leaf transforms, and the stages that
// join them must not scale again.
struct Cx {
    double re;
    double im;
};

// x conj(w): each part one sum of two products.
inline Cx conjMul(Cx x, Cx w) {
    // The tables hold W = exp(-j 2 pi e / N), so conjugating turns an entry into the exp(+j ...)
    // of the inverse. With x = (1, 0) and w = (0, -1) the result is (0, 1), which is +j.
    return {x.re * w.re + x.im * w.im, x.im * w.re - x.re * w.im};
}

// Point views of the layouts the passes work on.
struct SplitView {
    double* r;
    double* i;
    Cx get(int64_t k) const { return {r[k], i[k]}; }
    void set(int64_t k, Cx v) const { r[k] = v.re, i[k] = v.im; }
};
// k counts points, not doubles, so the stage code uses one index for either layout: point 3 is
// r[3] and i[3] in a SplitView, d[6] and d[7] here.
struct CplxView {
    double* d;
    Cx get(int64_t k) const { return {d[2 * k], d[2 * k + 1]}; }
    void set(int64_t k, Cx v) const { d[2 * k] = v.re, d[2 * k + 1] = v.im; }
};
// Radix-4 butterfly tail from a0 and the three products. Inlined into the
// loops, so the parts stay in registers: a call returning its results
// through the stack stalls on store forwarding at every butterfly.
template <typename V>
[[gnu::always_inline]] inline void finish4(const V& x, int64_t j, int64_t s, Cx a0, Cx t1, Cx t2,
                                           Cx t3) {
    // In bit-reversed order the runs at s, 2 s and 3 s hold residues 2, 1 and 3 modulo 4, so a0
    // pairs with t1 and t2 with t3. The outputs at j, j + s, j + 2 s, j + 3 s are A + C, B + jD, A
    // - C, B - jD. With t2 = 1 and the rest 0 they are 1, j, -1, -j, the powers of exp(+j pi / 2).
    const Cx A{a0.re + t1.re, a0.im + t1.im};
    const Cx B{a0.re - t1.re, a0.im - t1.im};
    const Cx C{t2.re + t3.re, t2.im + t3.im};
    const Cx D{t2.re - t3.re, t2.im - t3.im};
    // The caller has read all four inputs by value before this first write, which lets the
    // butterfly overwrite the slots they came from.
    x.set(j, {A.re + C.re, A.im + C.im});
    x.set(j + 2 * s, {A.re - C.re, A.im - C.im});
    x.set(j + s, {B.re - D.im, B.im + D.re});
    x.set(j + 3 * s, {B.re + D.im, B.im - D.re});
}

// b arrives with its twiddle already applied; the sum goes to j and the difference to j + s.
template <typename V>
[[gnu::always_inline]] inline void radix2Tail(const V& x, int64_t j, int64_t s, Cx a0, Cx b) {
    x.set(j, {a0.re + b.re, a0.im + b.im});
    x.set(j + s, {a0.re - b.re, a0.im - b.im});
}

// Entry e of a twiddle triple table: W^e, W^2e, W^3e.
inline Cx triple(const double* T, int64_t e, int p) {
    // p is the power less one, and an entry takes six doubles: e = 2 with p = 1 reads doubles 14
    // and 15, the value W^4.
    return {T[6 * e + 2 * p], T[6 * e + 2 * p + 1]};
}

// At span 1 the only position is k = 0, whose twiddles are all one, so no table is needed. n must
// be a multiple of 4.
template <typename V> void span1Stage(const V& x, int64_t n) {
    for (int64_t g = 0; g < n; g += 4) {
        finish4(x, g, 1, x.get(g), x.get(g + 1), x.get(g + 2), x.get(g + 3));
    }
}

// A general radix-4 stage on twiddle triples; k = 0 takes no products.
template <typename V> void tripleStage4(const V& x, int64_t n, int64_t s, const double* T) {
    for (int64_t g = 0; g < n; g += 4 * s) {
        finish4(x, g, s, x.get(g), x.get(g + s), x.get(g + 2 * s), x.get(g + 3 * s));
        for (int64_t k = 1; k < s; ++k) {
            // T belongs to order log2 n, so the twiddle of position k in a group of 4 s points is
            // entry k n / (4 s). The division is exact and e stays below n / 4: n = 64, s = 4, k =
            // 3 gives 12.
            const int64_t e = k * n / (4 * s);
            const int64_t j = g + k;
            // The run at s takes W^2e and the run at 2 s takes W^e, because bit reversal swaps the
            // two middle runs. Putting the powers in plain 1, 2, 3 order would break the
            // transform.
            finish4(x, j, s, x.get(j), conjMul(x.get(j + s), triple(T, e, 1)),
                    conjMul(x.get(j + 2 * s), triple(T, e, 0)),
                    conjMul(x.get(j + 3 * s), triple(T, e, 2)));
        }
    }
}

// Generic single pass: radix-4 from span 1, a last radix-2 stage for odd
// orders.
template <typename V> void genericPass(const V& x, int64_t n, const double* T) {
    // s is the length of the runs already transformed. For n = 512 the radix-4 spans are 1, 4, 16
    // and 64, leaving s = 256; for n = 256 they are the same and leave s = n.
    int64_t s = 1;
    for (; 4 * s <= n; s *= 4) {
        if (s == 1) {
            span1Stage(x, n);
        } else {
            tripleStage4(x, n, s, T);
        }
    }
    // Runs at most once: an odd order arrives with 2 s = n, an even one with s = n and skips it.
    for (; 2 * s <= n; s *= 2) {
        for (int64_t g = 0; g < n; g += 2 * s) {
            for (int64_t k = 0; k < s; ++k) {
                const int64_t j = g + k;
                const Cx a1 = x.get(j + s);
                Cx b;
                // Entries below n / 4 serve the whole half turn of this stage. The lower half
                // reads its entry directly, the middle is an exact multiplication by j, and the
                // upper half takes the entry of k - s / 2 and turns the product by j. For n = 8
                // and s = 4, k = 1 uses entry 1, k = 2 is j, and k = 3 uses entry 1 again.
                if (k == 0) {
                    b = a1;
                } else if (2 * k < s) {
                    b = conjMul(a1, triple(T, k * n / (2 * s), 0));
                } else if (2 * k == s) {
                    b = {-a1.im, a1.re};
                } else {
                    const Cx w = triple(T, (k - s / 2) * n / (2 * s), 0);
                    b = {a1.re * w.im - a1.im * w.re, a1.re * w.re + a1.im * w.im};
                }
                radix2Tail(x, j, s, x.get(j), b);
            }
        }
    }
}

// The column-pass plan (also the SSE single pass): the radix-2 stage of an
// odd order second, and a specialised span-4 stage for even orders.
template <typename V> void columnPlanPass(const V& x, int64_t n, const double* T) {
    span1Stage(x, n);
    int r = 0;
    // r ends as log2 n, and its parity picks the second stage. n = 32 gives r = 5: radix 4 at span
    // 1, radix 2 at span 4, then radix 4 at span 8. n = 64 has radix-4 stages at spans 1, 4 and
    // 16.
    while ((int64_t(1) << r) < n) {
        ++r;
    }
    int64_t s;
    if (r % 2 != 0) {
        if (n >= 8) {
            // Entry n / 8 is exp(-j pi / 4), so c is about 0.7071 and sg is its negative. Position
            // 1 multiplies by c (1 + j) and position 3 by sg (1 - j), each with two products
            // instead of four; position 2 is an exact j.
            const Cx w = triple(T, n / 8, 0);
            const double c = w.re, sg = w.im;
            for (int64_t g = 0; g < n; g += 8) {
                const Cx a[4] = {x.get(g + 4), x.get(g + 5), x.get(g + 6), x.get(g + 7)};
                radix2Tail(x, g, 4, x.get(g), a[0]);
                radix2Tail(x, g + 1, 4, x.get(g + 1),
                           {(a[1].re - a[1].im) * c, (a[1].im + a[1].re) * c});
                radix2Tail(x, g + 2, 4, x.get(g + 2), {-a[2].im, a[2].re});
                radix2Tail(x, g + 3, 4, x.get(g + 3),
                           {(a[3].re + a[3].im) * sg, (a[3].im - a[3].re) * sg});
            }
        }
        s = 8;
    } else {
        if (n >= 16) {
            // A step of n / 16 entries makes w1, w2 and w3 the first three powers of the 16th
            // root. Position k of the group needs powers 2k, k and 3k for the runs at 4, 8 and 12,
            // and the lines below derive them from these three.
            const int64_t e = n / 16;
            const Cx w1 = triple(T, e, 0), w2 = triple(T, e, 1), w3 = triple(T, e, 2);
            const double c2 = w2.re, s2 = w2.im, c3 = w3.re, s3 = w3.im;
            for (int64_t g = 0; g < n; g += 16) {
                finish4(x, g, 4, x.get(g), x.get(g + 4), x.get(g + 8), x.get(g + 12));
                Cx a1 = x.get(g + 5), a2 = x.get(g + 9), a3 = x.get(g + 13);
                finish4(x, g + 1, 4, x.get(g + 1), {(a1.re - a1.im) * c2, (a1.re + a1.im) * c2},
                        conjMul(a2, w1), conjMul(a3, w3));
                // Position 2 needs powers 4, 2 and 6: an exact j, then two odd multiples of an
                // eighth turn, which need only c2 or s2.
                a1 = x.get(g + 6), a2 = x.get(g + 10), a3 = x.get(g + 14);
                finish4(x, g + 2, 4, x.get(g + 2), {-a1.im, a1.re},
                        {(a2.re - a2.im) * c2, (a2.re + a2.im) * c2},
                        {(a3.re + a3.im) * s2, (a3.im - a3.re) * s2});
                // Position 3 needs powers 6, 3 and 9. The ninth comes from w3 with its parts
                // exchanged: exp(+j 9 pi / 8) equals s3 - j c3, because cos(9 pi / 8) = -sin(3 pi
                // / 8) and sin(9 pi / 8) = -cos(3 pi / 8).
                a1 = x.get(g + 7), a2 = x.get(g + 11), a3 = x.get(g + 15);
                finish4(x, g + 3, 4, x.get(g + 3), {(a1.re + a1.im) * s2, (a1.im - a1.re) * s2},
                        conjMul(a2, w3), {a3.re * s3 + a3.im * c3, a3.im * s3 - a3.re * c3});
            }
        }
        // For n = 4 the stage above is skipped and span 1 was the whole transform; s = 16 then
        // keeps the loop below from running.
        s = 16;
    }
    for (; 4 * s <= n; s *= 4) {
        tripleStage4(x, n, s, T);
    }
}

inline void scaleValues(double factor, double* v, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        v[i] = v[i] * factor;
    }
}

// An 8-byte element moved as a unit; complex floats are only 4-byte aligned,
// so the move goes through memcpy rather than a uint64_t access.
struct Elem8 {
    uint8_t* p;
    struct Ref {
        uint8_t* at;
        // Copies the eight bytes the other reference points at. The implicit assignment would copy
        // only the pointer, so dst[i] = src[k] would move no data.
        Ref& operator=(const Ref& from) {
            std::memcpy(at, from.at, 8);
            return *this;
        }
    };
    Ref operator[](int64_t i) const { return {p + 8 * i}; }
};

// dst[rev_m(i)] = src[i], 8-byte elements moved bit for bit.
inline void bitRevCopy(const void* srcV, void* dstV, int32_t n, const int32_t* swaps) {
    // The const_cast only fits the source to the shared element type; src is read and not written.
    const Elem8 src{static_cast<uint8_t*>(const_cast<void*>(srcV))};
    const Elem8 dst{static_cast<uint8_t*>(dstV)};
    // The swap list is not read below 8 points. For n = 1 both writes hit element 0, for n = 2
    // they copy elements 0 and 1, and n = 4 also exchanges the middle two.
    if (n < 8) {
        dst[0] = src[0];
        dst[n - 1] = src[n - 1];
        if (n > 2) {
            dst[1] = src[2];
            dst[2] = src[1];
        }
        return;
    }
    const int32_t h = n / 2;
    // u is even and below h, and v is its reverse. Setting the top bit of the source index sets
    // the lowest bit of the target and the reverse, so one pair places four elements. For n = 16,
    // u = 2 and v = 4 send elements 2, 10, 3 and 11 to 4, 5, 12 and 13.
    auto cross = [&](int32_t u, int32_t v) {
        dst[v] = src[u];
        dst[v + 1] = src[h + u];
        dst[h + v] = src[u + 1];
        dst[h + v + 1] = src[h + u + 1];
    };
    const int32_t* p = swaps;
    // Entries are twice an element index, and the pairs end at a zero. Both directions are needed
    // because this copies into another array instead of swapping.
    for (; *p != 0; p += 2) {
        cross(p[0] / 2, p[1] / 2);
        cross(p[1] / 2, p[0] / 2);
    }
    // Position 0 is its own reverse but cannot be listed, zero being the end mark. After that mark
    // come the other self-reversed positions, until an entry whose half is 0.
    cross(0, 0);
    for (++p; *p / 2 > 0; ++p) {
        cross(*p / 2, *p / 2);
    }
}

// The radix-2 combination: joins adjacent transformed runs of len points.
// The len/2 butterflies of each half are taken in chunks of 64 consecutive
// positions; for each chunk every pair of runs in turn does the chunk's
// butterflies of its first half, then the same positions of its second half,
// so the chunk's 64 twiddles serve the whole stage while they are in cache.
// Pf::prefetch hints the next lines of data and twiddles (a no-op where the
// build has no prefetch).
template <typename Pf>
void combine(double* re, double* im, int64_t n, int64_t len, const double* Q) {
    constexpr int64_t kChunk = 64;
    constexpr int64_t kAhead = 16; // doubles: two cache lines
    const SplitView x{re, im};
    // Q holds W_n^e for the full n, so a stage joining runs of len steps through it by n / (2
    // len). For n = 2048 and len = 512 the stride is 2, then 1 for len = 1024. With len equal to n
    // no stage runs.
    for (; len < n; len *= 2) {
        const int64_t stride = n / (2 * len);
        const int64_t half = len / 2;
        for (int64_t c0 = 0; c0 < half; c0 += kChunk) {
            // For len = 512, half is 256 and gives four chunks. The limit only matters when half
            // is below 64.
            const int64_t c1 = c0 + kChunk < half ? c0 + kChunk : half;
            for (int64_t base = 0; base < n; base += 2 * len) {
                for (int64_t k = c0; k < c1; ++k) {
                    const int64_t j = base + k;
                    // Eight doubles make one cache line, so each line is hinted once rather than
                    // at each butterfly.
                    if ((k & 7) == 0) {
                        Pf::prefetch(re + j + len + kAhead);
                        Pf::prefetch(im + j + len + kAhead);
                        Pf::prefetch(Q + 2 * (k + kAhead) * stride);
                    }
                    const Cx a1 = x.get(j + len);
                    radix2Tail(x, j, len, x.get(j),
                               conjMul(a1, {Q[2 * k * stride], Q[2 * k * stride + 1]}));
                }
                for (int64_t k = c0; k < c1; ++k) {
                    const int64_t j = base + half + k;
                    // No twiddle hint here: the loop above has just read the same entries of Q.
                    if ((k & 7) == 0) {
                        Pf::prefetch(re + j + len + kAhead);
                        Pf::prefetch(im + j + len + kAhead);
                    }
                    // Position half + k lies a quarter turn beyond position k, so the product with
                    // conj(w) is also turned by j. This keeps the index into Q below n / 4.
                    const Cx w{Q[2 * k * stride], Q[2 * k * stride + 1]};
                    const Cx a1 = x.get(j + len);
                    radix2Tail(x, j, len, x.get(j),
                               {a1.re * w.im - a1.im * w.re, a1.im * w.im + a1.re * w.re});
                }
            }
        }
    }
}

// The scalar builds' passes: no vector members; prefetch hints only in the
// SSE build (SplitSsePasses, in its own file).
struct SplitScalarPasses {
    static void prefetch(const void*) {}
};

// P holds the vector passes of the pair-split builds (pass, fused,
// columnPass, scale, gather, scatter) and the prefetch of the combination;
// the scalar builds read only its prefetch.
template <int Level, typename P> struct SplitBuild {
    // Level is a compile-time constant, so the if constexpr branches on kSimd drop the unused
    // side, and a scalar build can pass a P that has only prefetch.
    static constexpr bool kSimd = Level >= PRIM_LEVEL_SSE2;
    // kLeafMax must stay the log2 of kBlock (2^13 = 8192, 2^9 = 512): the blocked path runs the
    // single pass on blocks of kBlock points with the table in slot 1.
    static constexpr int32_t kLeafMax = kSimd ? 13 : 9;   // longest single pass
    static constexpr int64_t kBlock = kSimd ? 8192 : 512; // blocked-path leaf
    static constexpr int32_t kPlanFrom = kSimd ? 14 : 10;
    // Bytes that build adds to the workSize left by the plan builder.
    static constexpr int32_t kPlanSlack = kSimd ? 0x20010 : 16;

    // Indexed by order: a nonzero entry is the log2 of the row count of a four-step level, and
    // zero sends that order to the blocked path.
    static const PrimFftSplitTable& split() {
        return kSimd ? primFftSplitTableA : primFftSplitTableB;
    }
    static const PrimFftKernelTable& kernels() {
        switch (Level) {
        case PRIM_LEVEL_SSE:
            return primFftKernelTable64f_Sse;
        case PRIM_LEVEL_SSE2:
            return primFftKernelTable64f_Sse2;
        case PRIM_LEVEL_SSE3:
            return primFftKernelTable64f_Sse3;
        default:
            return primFftKernelTable64f_Generic;
        }
    }

    // Single pass on split arrays already in bit-reversed order.
    static void pass(double* re, double* im, int64_t n, const double* T, uint8_t* work) {
        if constexpr (kSimd) {
            P::pass(re, im, n, T, work);
        } else if constexpr (Level == PRIM_LEVEL_SSE) {
            (void)work;
            columnPlanPass(SplitView{re, im}, n, T);
        } else {
            (void)work;
            genericPass(SplitView{re, im}, n, T);
        }
    }

    // Transforms one gathered column of bit-reversed points. The generic build also uses the
    // column plan here, so its columns round differently from its rows.
    static void columnPass(double* data, int64_t n, const double* T) {
        if constexpr (kSimd) {
            P::columnPass(data, n, T);
        } else {
            columnPlanPass(CplxView{data}, n, T);
        }
    }

    static void radix2Large(const PrimFftSpecSplit64f* spec, double* re, double* im, int64_t n,
                            uint8_t* work) {
        const double* T = static_cast<const double*>(spec->tables[1]);
        // n is a multiple of kBlock. The blocks are independent, and each is scaled straight after
        // its pass, while combine never scales. In a scalar build 4096 points make eight blocks of
        // 512 and then three radix-2 stages.
        for (int64_t b = n - kBlock; b >= 0; b -= kBlock) {
            pass(re + b, im + b, kBlock, T, work);
            scaleRow(spec, re + b, im + b, kBlock);
        }
        // Slot 2 must hold the quarter vector of exactly log2 n, as combine derives its stride
        // from n. One record can therefore serve only one blocked length.
        combine<P>(re, im, n, kBlock, static_cast<const double*>(spec->tables[2]));
    }

    // Generic and SSE four-step columns: the interleaved block table's
    // products into four interleaved column buffers of R points, and back.
    static void gather(const double* re, const double* im, double* work, const double** block,
                       int64_t a, int64_t R) {
        if constexpr (kSimd) {
            P::gather(re, im, work, block, a, R);
        } else {
            const double* B = *block;
            for (int64_t i = 0; i < R; ++i) {
                for (int t = 0; t < 4; ++t) {
                    const int64_t at = 4 * i + t;
                    // Applies the four-step twiddle while gathering: entry 4 i + t of the block
                    // belongs to row i and column t of this group.
                    const Cx v =
                        conjMul({re[i * a + t], im[i * a + t]}, {B[2 * at], B[2 * at + 1]});
                    // Each column has its own run of R complex points, so work must hold 8 R
                    // doubles. For R = 16 that is 128, with column 1 starting at double 32.
                    CplxView{work + 2 * R * t}.set(i, v);
                }
            }
            *block += 8 * R; // 4 R complex entries of two doubles
        }
    }

    static void scatter(double* re, double* im, const double* work, int64_t a, int64_t R) {
        if constexpr (kSimd) {
            P::scatter(re, im, work, a, R);
        } else {
            // After the column pass, i is a natural-order index, so writing it to row i leaves the
            // level in natural order with no transpose. The const_cast serves the view type only;
            // work is just read.
            for (int64_t i = 0; i < R; ++i) {
                for (int t = 0; t < 4; ++t) {
                    const Cx v = CplxView{const_cast<double*>(work) + 2 * R * t}.get(i);
                    re[i * a + t] = v.re;
                    im[i * a + t] = v.im;
                }
            }
        }
    }

    static void fourStep(const PrimFftSpecSplit64f* spec, double* re, double* im, int32_t m,
                         int32_t depth, uint8_t* work) {
        // The level has R = 2^b rows of a = 2^(m-b) points. In bit-reversed order row i holds the
        // source points whose index is rev_b(i) modulo R, so each row is a bit-reversed transform
        // of its own and runs in place. With m = 13 and b = 4 there would be 16 rows of 512.
        const int32_t b = split()[m];
        const int64_t R = int64_t(1) << b;
        const int64_t a = int64_t(1) << (m - b);
        for (int64_t i = 0; i < R; ++i) {
            double* rr = re + i * a;
            double* ri = im + i * a;
            // A row takes a single pass if it fits, a nested four-step level if its order has a
            // split, and the blocked path otherwise. Each way also applies the scale, so nothing
            // may scale after the columns.
            if (m - b <= kLeafMax) {
                pass(rr, ri, a, static_cast<const double*>(spec->tables[1]), work);
                scaleRow(spec, rr, ri, a);
            } else if (split()[m - b] != 0) {
                fourStep(spec, rr, ri, m - b, depth + 1, work);
            } else {
                radix2Large(spec, rr, ri, a, work);
            }
        }
        // The columns need one point of every row, so they start only when all rows are done.
        // Depth picks the tables: slots 9 to 11 for the block products and 6 to 8 for the column
        // pass, at depths 0 to 2. A depth of 3 would take slot 9 as a column table.
        const double* block = static_cast<const double*>(spec->tables[9 + depth]);
        const double* T = static_cast<const double*>(spec->tables[6 + depth]);
        // The row transforms have finished with work by now, so the column buffers can reuse it
        // from its start.
        double* cols = reinterpret_cast<double*>(work);
        int64_t g = 0;
        if constexpr (kSimd) {
            // A true result ends the level, so it has to mean that every column is already
            // transformed and written back.
            if (P::smallColumns(re, im, block, a, R, T)) {
                return;
            }
            // Takes two groups, eight columns, while at least eight remain. block goes by address
            // because the loop below continues from it and needs it past the groups already done.
            for (; 4 * g + 8 <= a; g += 2) {
                P::columns2(re + 4 * g, im + 4 * g, cols, &block, a, R, T);
            }
        }
        // Each group is gathered, transformed and scattered before the next one overwrites the
        // same buffers.
        for (; 4 * g < a; ++g) {
            gather(re + 4 * g, im + 4 * g, cols, &block, a, R);
            for (int t = 0; t < 4; ++t) {
                columnPass(cols + 2 * R * t, R, T);
            }
            scatter(re + 4 * g, im + 4 * g, cols, a, R);
        }
    }

    static void invLarge(const PrimFftSpecSplit64f* spec, double* re, double* im, int32_t m,
                         uint8_t* work) {
        // Points come in bit-reversed and leave in natural order, already scaled on either path,
        // so inv does not call scaleRow after this.
        if (split()[m] != 0) {
            fourStep(spec, re, im, m, 0, work);
        } else {
            radix2Large(spec, re, im, int64_t(1) << m, work);
        }
    }

    // swaps must be the pair list. The index list that pair-split builds keep for single-pass
    // orders has another form and never reaches this method through inv.
    static void bitRevInPlace(double* data, int32_t n, const int32_t* swaps) {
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

    static void scaleRow(const PrimFftSpecSplit64f* spec, double* re, double* im, int64_t n) {
        // Any other value of invScaled leaves the data untouched rather than multiplying by one. n
        // counts points, so each array gets n products.
        if (spec->invScaled == 1) {
            if constexpr (kSimd) {
                P::scale(spec->factor, re, n);
                P::scale(spec->factor, im, n);
            } else {
                scaleValues(spec->factor, re, n);
                scaleValues(spec->factor, im, n);
            }
        }
    }

    static void toBitReversed(const double* src, double* dst, int32_t n, const int32_t* swaps) {
        // An array that is its own destination has to be swapped in place, as the copy would
        // overwrite elements before reading them. The test is made per array, so re can be in
        // place while im is copied.
        if (src == dst) {
            bitRevInPlace(dst, n, swaps);
        } else if constexpr (kSimd) {
            P::bitRevCopy(src, dst, n, swaps);
        } else {
            bitRevCopy(src, dst, n, swaps);
        }
    }

    static PrimStatus build(PrimFftSpecSplit64f* spec, int32_t order, const double* sine,
                            int32_t sineOrder) {
        // Orders 27 to 30 pass the range test in init and are turned away here.
        if (order > kPrimFftSplit64fMaxOrder) {
            return PRIM_STS_NO_MEMORY; // its tables exceed 32-bit byte counts
        }
        spec->tables[0] = nullptr;
        // Single-pass orders of a pair-split build get an index list for the fused gather, the
        // rest get swap pairs. inv repeats this choice from the order alone, so the two conditions
        // must change together.
        spec->tables[0] = kSimd && order <= kLeafMax ? primFftBuildBitRevIndex(order)
                                                     : primFftBuildBitRevPairs(order);
        if (!spec->tables[0]) {
            return PRIM_STS_NO_MEMORY;
        }
        // Stays null when the caller supplies the sine table, so a borrowed table is not freed at
        // the end.
        double* own = nullptr;
        if (!sine) {
            own = primFftBuildSineTable64f(order);
            if (!own) {
                // Slot 0 is already filled at this point and stays in the record; init hands the
                // record to the destroy call on failure.
                return PRIM_STS_NO_MEMORY;
            }
            sine = own;
            sineOrder = order;
        }
        PrimStatus status = PRIM_STS_OK;
        if (order <= kLeafMax) {
            spec->tables[1] = kSimd ? primFftBuildStageTwiddles64fc(order, sine, sineOrder)
                                    : primFftBuildTwiddleTriples64fc(order, sine, sineOrder);
            if (!spec->tables[1]) {
                status = PRIM_STS_NO_MEMORY;
            } else {
                // The pair-split copy takes 16 bytes per point, and 16 more leave room to reach an
                // aligned start: order 4 gives 272 bytes, order 13 gives 131088. The scalar passes
                // use no buffer.
                spec->workSize = kSimd ? int32_t(16 * (int64_t(1) << order) + 16) : 0;
            }
        } else {
            // Cleared first, because the slack below is added to whatever the plan builder leaves
            // here.
            spec->workSize = 0;
            switch (Level) {
            case PRIM_LEVEL_SSE:
                status = primFftBuildPlanSplit64f_Sse(spec, order, sine, sineOrder);
                break;
            case PRIM_LEVEL_SSE2:
                status = primFftBuildPlanSplit64f_Sse2(spec, order, sine, sineOrder);
                break;
            case PRIM_LEVEL_SSE3:
                status = primFftBuildPlanSplit64f_Sse3(spec, order, sine, sineOrder);
                break;
            default:
                status = primFftBuildPlanSplit64f_Generic(spec, order, sine, sineOrder);
                break;
            }
            if (status == PRIM_STS_OK) {
                spec->workSize += kPlanSlack;
            }
        }
        // Both branches come through here, also on failure, so a sine table built above is
        // released once.
        primFree(own);
        return status;
    }

    static PrimStatus init(PrimFftSpecSplit64f** out, int32_t order, int32_t flag, int32_t hint) {
        if (!out) {
            return PRIM_STS_NULL_PTR;
        }
        if (order < 0 || order > kPrimFftMaxOrder) {
            return PRIM_STS_FFT_ORDER;
        }
        auto* spec = static_cast<PrimFftSpecSplit64f*>(primMalloc(sizeof(PrimFftSpecSplit64f)));
        if (!spec) {
            return PRIM_STS_NO_MEMORY;
        }
        // Zeroing leaves the unfilled table slots null, which is the state in which the failure
        // paths below hand over the record.
        std::memset(static_cast<void*>(spec), 0, sizeof(*spec));
        spec->id = PRIM_FFT_ID_SPLIT64F;
        spec->order = order;
        spec->hint = hint;
        spec->level = PrimCpuLevel(Level);
        // The flag is judged before any table is built, so order 28 with a bad flag reports the
        // flag and not the memory status.
        if (primFftSetScale(spec, flag) != PRIM_STS_OK) {
            primFftDestroySplit64f(spec);
            return PRIM_STS_FFT_FLAG;
        }
        // Orders 0 to 3 keep no tables and a workSize of 0, since inv sends them to the
        // straight-line kernels.
        if (order > 3) {
            PrimStatus s = build(spec, order, nullptr, 0);
            if (s != PRIM_STS_OK) {
                primFftDestroySplit64f(spec);
                return s;
            }
        }
        *out = spec;
        return PRIM_STS_OK;
    }

    static PrimStatus inv(const double* sr, const double* si, double* dr, double* di,
                          const PrimFftSpecSplit64f* spec, uint8_t* buffer) {
        if (!spec) {
            return PRIM_STS_NULL_PTR;
        }
        // This test comes before the array checks, so a record from another build together with a
        // null array returns PRIM_STS_BAD_SPEC. The level matters because the list and twiddle
        // formats differ between builds.
        if (spec->id != PRIM_FFT_ID_SPLIT64F || spec->level != PrimCpuLevel(Level)) {
            return PRIM_STS_BAD_SPEC;
        }
        if (!sr || !si || !dr || !di) {
            return PRIM_STS_NULL_PTR;
        }
        const int32_t order = spec->order;
        // These orders return before the work buffer and the tables are touched. The signature
        // given to kernel must match the row, as the table entries are type-erased; the scaled
        // kernel takes the factor itself, so no scaleRow follows.
        if (order <= 3) {
            if (spec->invScaled == 1) {
                kernels().template kernel<PrimFftSplit64fScaledKernelFn>(
                    PRIM_FFT_ROW_INV_SPLIT_SCALED, order)(sr, si, dr, di, spec->factor);
            } else {
                kernels().template kernel<PrimFftSplit64fKernelFn>(PRIM_FFT_ROW_INV_SPLIT,
                                                                   order)(sr, si, dr, di);
            }
            return PRIM_STS_OK;
        }
        PrimFftWork work;
        // Taken before the first write to dr or di, so a failure here leaves the outputs as they
        // were.
        if (work.take(spec->workSize, buffer) != PRIM_STS_OK) {
            return PRIM_STS_NO_MEMORY;
        }
        const int32_t n = int32_t(1) << order;
        const int32_t* list = static_cast<const int32_t*>(spec->tables[0]);
        const double* T = static_cast<const double*>(spec->tables[1]);
        if constexpr (kSimd) {
            // list is an index list on this path, and fused gathers the source through it, so
            // there is no separate reordering step. Larger orders hold swap pairs and go on below.
            if (order <= kLeafMax) {
                P::fused(sr, si, dr, di, n, T, list, work.data());
                scaleRow(spec, dr, di, n);
                return PRIM_STS_OK;
            }
        }
        // From here on only dr and di are read, so both arrays must be reordered before any stage
        // starts.
        toBitReversed(sr, dr, n, list);
        toBitReversed(si, di, n, list);
        if (order <= kLeafMax) {
            pass(dr, di, n, T, work.data());
            scaleRow(spec, dr, di, n);
        } else {
            invLarge(spec, dr, di, order, work.data());
        }
        return PRIM_STS_OK;
    }
};

} // namespace

// The members every build has, of build suffix S at level L.
#define ZOLVANE_FFT_SPLIT64F_DEFINE(S, L, P)                                                       \
    using Build##S = SplitBuild<L, P>;                                                             \
    PrimStatus primFftInitSplit64f##S(PrimFftSpecSplit64f** out, int32_t order, int32_t flag,      \
                                      int32_t hint) {                                              \
        return Build##S::init(out, order, flag, hint);                                             \
    }                                                                                              \
    PrimStatus primFftBuildSplit64f##S(PrimFftSpecSplit64f* spec, int32_t order,                   \
                                       const double* sine, int32_t sineOrder) {                    \
        return Build##S::build(spec, order, sine, sineOrder);                                      \
    }                                                                                              \
    PrimStatus primFftInvSplit64f##S(const double* srcRe, const double* srcIm, double* dstRe,      \
                                     double* dstIm, const PrimFftSpecSplit64f* spec,               \
                                     uint8_t* work) {                                              \
        return Build##S::inv(srcRe, srcIm, dstRe, dstIm, spec, work);                              \
    }                                                                                              \
    void primFftRadix2CombineSplit64f##S(double* re, double* im, int32_t n, int32_t len,           \
                                         const double* quarter, int32_t) {                         \
        combine<P>(re, im, n, len, quarter);                                                       \
    }                                                                                              \
    void primFftRadix2LargeSplit64f##S(const PrimFftSpecSplit64f* spec, double* re, double* im,    \
                                       int32_t n, uint8_t* work) {                                 \
        Build##S::radix2Large(spec, re, im, n, work);                                              \
    }                                                                                              \
    void primFftFourStepSplit64f##S(const PrimFftSpecSplit64f* spec, double* re, double* im,       \
                                    int32_t m, int32_t depth, uint8_t* work) {                     \
        Build##S::fourStep(spec, re, im, m, depth, work);                                          \
    }                                                                                              \
    void primFftInvLargeSplit64f##S(const PrimFftSpecSplit64f* spec, double* re, double* im,       \
                                    int32_t order, uint8_t* work) {                                \
        Build##S::invLarge(spec, re, im, order, work);                                             \
    }                                                                                              \
    void primFftRadix4Pass64fc##S(double* data, int32_t n, const double* table) {                  \
        Build##S::columnPass(data, n, table);                                                      \
    }

// The members of the pair-split builds (SSE2, SSE3) beyond the common ones, of
// build suffix S; after ZOLVANE_FFT_SPLIT64F_DEFINE of the same suffix.
#define ZOLVANE_FFT_SPLIT64F_PAIR_DEFINE(S)                                                        \
    void primFftBitRevCopySplit64f##S(const void* src, void* dst, int32_t n,                       \
                                      const int32_t* swaps) {                                      \
        SplitSimdPasses::bitRevCopy(static_cast<const double*>(src), static_cast<double*>(dst), n, \
                                    swaps);                                                        \
    }                                                                                              \
    void primFftBitRevInPlaceSplit64f##S(double* data, int32_t n, const int32_t* swaps) {          \
        Build##S::bitRevInPlace(data, n, swaps);                                                   \
    }                                                                                              \
    void primFftScale64f##S(double factor, double* values, int32_t count) {                        \
        SplitSimdPasses::scale(factor, values, count);                                             \
    }                                                                                              \
    void primFftRadix4PassSplit64f##S(double* re, double* im, int32_t n, const double* table,      \
                                      uint8_t* work) {                                             \
        Build##S::pass(re, im, n, table, work);                                                    \
    }                                                                                              \
    void primFftRadix4PassBitRevSplit64f##S(                                                       \
        const double* srcRe, const double* srcIm, double* dstRe, double* dstIm, int32_t n,         \
        const double* table, const int32_t* index, uint8_t* work) {                                \
        SplitSimdPasses::fused(srcRe, srcIm, dstRe, dstIm, n, table, index, work);                 \
    }                                                                                              \
    void primFftTwiddleGather64fc##S(const double* re, const double* im, double* work,             \
                                     const double** block, int32_t rowLength, int32_t rows) {      \
        Build##S::gather(re, im, work, block, rowLength, rows);                                    \
    }                                                                                              \
    void primFftColumnScatter64fc##S(double* re, double* im, const double* work,                   \
                                     int32_t rowLength, int32_t rows) {                            \
        Build##S::scatter(re, im, work, rowLength, rows);                                          \
    }
