// MMX builds of the 8x8 transforms for processors without SSE2: four columns per register in the
// column passes, pmaddwd pairs in the row passes. Bit-identical to the plain models. The forward
// build uses MMX instructions only; the inverse one also the SSE integer word shuffle (pshufw).
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

#include "kernels/dct.h"

namespace {

// ---- Register helpers ----

__m64 load4(const int16_t* p) {
    __m64 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store4(int16_t* p, __m64 v) {
    std::memcpy(p, &v, sizeof v);
}

__m64 adds(__m64 a, __m64 b) {
    return _mm_adds_pi16(a, b);
}
__m64 subs(__m64 a, __m64 b) {
    return _mm_subs_pi16(a, b);
}
__m64 mulhi(__m64 a, int16_t m) {
    return _mm_mulhi_pi16(a, _mm_set1_pi16(m));
}
__m64 orOne(__m64 a) {
    return _mm_or_si64(a, _mm_set1_pi16(1));
}

// [a0 + a1, b0 + b1] from the 32-bit pairs a = [a0, a1] and b = [b0, b1]; sums wrap.
__m64 pairSums(__m64 a, __m64 b) {
    return _mm_add_pi32(_mm_unpacklo_pi32(a, b), _mm_unpackhi_pi32(a, b));
}

// [v3 v2 v1 v0] from [v0 v1 v2 v3] with MMX shifts alone: swap the 32-bit halves, then the
// words inside each half.
__m64 reverseWords(__m64 v) {
    const __m64 halves = _mm_or_si64(_mm_slli_si64(v, 32), _mm_srli_si64(v, 32));
    return _mm_or_si64(_mm_slli_pi32(halves, 16), _mm_srli_pi32(halves, 16));
}

// ---- Forward, slot-3 rounding ----

// Row matrix k of each block row, M[k][0..3], ready for pmaddwd against (z0, z1, z2, z3).
struct alignas(8) FdctRowConsts {
    int16_t w[8][4];
};

constexpr FdctRowConsts makeFdctConsts(const DctRowMatrix& m) {
    FdctRowConsts c{};
    for (int k = 0; k < 8; ++k) {
        for (int j = 0; j < 4; ++j) {
            c.w[k][j] = m[k][j];
        }
    }
    return c;
}

constexpr FdctRowConsts kFdctRow[4] = {makeFdctConsts(kDctM0), makeFdctConsts(kDctM1),
                                       makeFdctConsts(kDctM2), makeFdctConsts(kDctM3)};

// Four columns in place; x[r] holds row r of them.
void fdctColumns(__m64 x[8]) {
    const __m64 t0 = _mm_slli_pi16(adds(x[0], x[7]), 3);
    const __m64 t1 = _mm_slli_pi16(adds(x[1], x[6]), 3);
    const __m64 t2 = _mm_slli_pi16(adds(x[2], x[5]), 3);
    const __m64 t3 = _mm_slli_pi16(adds(x[3], x[4]), 3);
    const __m64 tp03 = adds(t0, t3), tm03 = subs(t0, t3);
    const __m64 tp12 = adds(t1, t2), tm12 = subs(t1, t2);

    const __m64 t4 = _mm_slli_pi16(subs(x[3], x[4]), 3);
    const __m64 t7 = _mm_slli_pi16(subs(x[0], x[7]), 3);
    const __m64 t5 = _mm_slli_pi16(subs(x[2], x[5]), 4);
    const __m64 t6 = _mm_slli_pi16(subs(x[1], x[6]), 4);
    const __m64 tp65 = orOne(mulhi(adds(t6, t5), kDctCos4));
    const __m64 tm65 = mulhi(subs(t6, t5), kDctCos4);
    const __m64 tp465 = adds(t4, tm65), tm465 = subs(t4, tm65);
    const __m64 tp765 = adds(t7, tp65), tm765 = subs(t7, tp65);

    x[0] = adds(tp03, tp12);
    x[4] = subs(tp03, tp12);
    x[2] = orOne(adds(mulhi(tm12, kDctTan2), tm03));
    x[6] = orOne(subs(mulhi(tm03, kDctTan2), tm12));
    x[1] = adds(mulhi(tp465, kDctTan1), tp765); // no "| 1" in this build
    x[7] = subs(mulhi(tp765, kDctTan1), tp465);
    x[3] = subs(tm765, adds(mulhi(tm465, kDctTan3m1), tm465));
    x[5] = adds(adds(mulhi(tm765, kDctTan3m1), tm765), tm465);
}

// Outputs k and k + 1 of a row: sat16(S >> 16) for both, as two 32-bit lanes.
__m64 fdctPair(__m64 zk, __m64 zk1, const FdctRowConsts& m, int k) {
    const __m64 pk = _mm_madd_pi16(zk, load4(m.w[k]));
    const __m64 pk1 = _mm_madd_pi16(zk1, load4(m.w[k + 1]));
    return _mm_srai_pi32(pairSums(pk, pk1), 16);
}

// One row of column-pass values in place; r is the block row.
void fdctRow(int16_t* row, int r) {
    const FdctRowConsts& m = kFdctRow[kDctRowMatrixIndex[r]];
    const __m64 lo = load4(row);
    const __m64 hi = reverseWords(load4(row + 4)); // x7 x6 x5 x4
    const __m64 s = adds(lo, hi);
    const __m64 d = subs(lo, hi);
    const __m64 out0 = _mm_packs_pi32(fdctPair(s, d, m, 0), fdctPair(s, d, m, 2));
    const __m64 out1 = _mm_packs_pi32(fdctPair(s, d, m, 4), fdctPair(s, d, m, 6));
    const int16_t* rounder = kFdctMmxRowRounder + 8 * r;
    store4(row, _mm_srai_pi16(adds(out0, load4(rounder)), 4));
    store4(row + 4, _mm_srai_pi16(adds(out1, load4(rounder + 4)), 4));
}

// ---- Inverse ----

// [q][h]: the coefficient pairs (x0,x2), (x4,x6), (x1,x3), (x5,x7) for outputs 2h and 2h + 1;
// lanes 2i, 2i+1 hold the pair's multipliers for output 2h + i.
struct alignas(8) IdctRowConsts {
    int16_t w[4][2][4];
};

constexpr IdctRowConsts makeIdctConsts(const DctRowMatrix& m) {
    constexpr int kPairRows[4][2] = {{0, 2}, {4, 6}, {1, 3}, {5, 7}};
    IdctRowConsts c{};
    for (int q = 0; q < 4; ++q) {
        for (int h = 0; h < 2; ++h) {
            for (int i = 0; i < 2; ++i) {
                c.w[q][h][2 * i] = m[kPairRows[q][0]][2 * h + i];
                c.w[q][h][2 * i + 1] = m[kPairRows[q][1]][2 * h + i];
            }
        }
    }
    return c;
}

constexpr IdctRowConsts kIdctRow[4] = {makeIdctConsts(kDctM0), makeIdctConsts(kDctM1),
                                       makeIdctConsts(kDctM2), makeIdctConsts(kDctM3)};

// pshufw selectors: lanes (0, 2, 0, 2), (1, 3, 1, 3) and the swap of neighbouring words.
constexpr int kEvenLanes = _MM_SHUFFLE(2, 0, 2, 0);
constexpr int kOddLanes = _MM_SHUFFLE(3, 1, 3, 1);
constexpr int kSwapPairs = _MM_SHUFFLE(2, 3, 0, 1);

void idctRow(const int16_t* src, int16_t* dst, int r) {
    const IdctRowConsts& m = kIdctRow[kDctRowMatrixIndex[r]];
    const __m64 a = load4(src);
    const __m64 b = load4(src + 4);
    const __m64 x02 = _mm_shuffle_pi16(a, kEvenLanes);
    const __m64 x13 = _mm_shuffle_pi16(a, kOddLanes);
    const __m64 x46 = _mm_shuffle_pi16(b, kEvenLanes);
    const __m64 x57 = _mm_shuffle_pi16(b, kOddLanes);
    const __m64 rounder = _mm_set1_pi32(kIdctRowRounder[r]);
    __m64 sum[2], diff[2];
    for (int h = 0; h < 2; ++h) {
        const __m64 e = _mm_add_pi32(_mm_add_pi32(_mm_madd_pi16(x02, load4(m.w[0][h])), rounder),
                                     _mm_madd_pi16(x46, load4(m.w[1][h])));
        const __m64 o = _mm_add_pi32(_mm_madd_pi16(x13, load4(m.w[2][h])),
                                     _mm_madd_pi16(x57, load4(m.w[3][h])));
        sum[h] = _mm_srai_pi32(_mm_add_pi32(e, o), 12);  // outputs 2h, 2h + 1
        diff[h] = _mm_srai_pi32(_mm_sub_pi32(e, o), 12); // outputs 7 - 2h, 6 - 2h
    }
    store4(dst, _mm_packs_pi32(sum[0], sum[1]));
    // Packed as outputs 5, 4, 7, 6.
    store4(dst + 4, _mm_shuffle_pi16(_mm_packs_pi32(diff[1], diff[0]), kSwapPairs));
}

// Four columns in place; x[r] holds row r of them.
void idctColumns(__m64 x[8]) {
    const __m64 tp35 = adds(adds(mulhi(x[5], kDctTan3m1), x[5]), x[3]);
    const __m64 tm35 = subs(x[5], adds(mulhi(x[3], kDctTan3m1), x[3]));
    const __m64 tp17 = adds(mulhi(x[7], kDctTan1), x[1]);
    const __m64 tm17 = subs(mulhi(x[1], kDctTan1), x[7]);
    const __m64 tp26 = adds(mulhi(x[6], kDctTan2), x[2]);
    const __m64 tm26 = subs(mulhi(x[2], kDctTan2), x[6]);

    const __m64 b0 = adds(tp35, tp17), t1 = subs(tp17, tp35);
    const __m64 t2 = subs(tm17, tm35), b3 = adds(tm17, tm35);
    const __m64 s = adds(t1, t2), d = subs(t1, t2);
    const __m64 b1 = adds(s, mulhi(s, kDctCos4m1));
    const __m64 b2 = adds(mulhi(d, kDctCos4m1), d);

    const __m64 tp04 = adds(x[4], x[0]), tm04 = subs(x[0], x[4]);
    const __m64 a0 = adds(tp04, tp26), a3 = subs(tp04, tp26);
    const __m64 a1 = adds(tm04, tm26), a2 = subs(tm04, tm26);

    x[0] = _mm_srai_pi16(adds(a0, b0), 5);
    x[1] = _mm_srai_pi16(adds(a1, b1), 5);
    x[2] = _mm_srai_pi16(adds(a2, b2), 5);
    x[3] = _mm_srai_pi16(adds(a3, b3), 5);
    x[4] = _mm_srai_pi16(subs(a3, b3), 5);
    x[5] = _mm_srai_pi16(subs(a2, b2), 5);
    x[6] = _mm_srai_pi16(subs(a1, b1), 5);
    x[7] = _mm_srai_pi16(subs(a0, b0), 5);
}

template <void (*Columns)(__m64*)> void columnPass(int16_t* block) {
    for (int half = 0; half < 2; ++half) {
        int16_t* col = block + 4 * half;
        __m64 x[8];
        for (int r = 0; r < 8; ++r) {
            x[r] = load4(col + 8 * r);
        }
        Columns(x);
        for (int r = 0; r < 8; ++r) {
            store4(col + 8 * r, x[r]);
        }
    }
}

} // namespace

PrimStatus kernFdct8x8_Mmx(int16_t* block) {
    if (block == nullptr) {
        return PRIM_STS_NULL_PTR;
    }
    columnPass<fdctColumns>(block);
    for (int r = 0; r < 8; ++r) {
        fdctRow(block + 8 * r, r);
    }
    _mm_empty();
    return PRIM_STS_OK;
}

void primIdctBlock16s_Mmx(const int16_t* src, int16_t* dst) {
    for (int r = 0; r < 8; ++r) {
        idctRow(src + 8 * r, dst + 8 * r, r);
    }
    columnPass<idctColumns>(dst);
    _mm_empty();
}
