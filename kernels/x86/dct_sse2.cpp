// SSE2 builds of the 8x8 transforms: the column passes run on eight columns per register, the
// row passes form their dot products in pairs with pmaddwd. Bit-identical to the plain models.
#include <emmintrin.h>

#include <cstdint>

#include "kernels/dct.h"

namespace {

// Row-pass multipliers of one matrix laid out for pmaddwd.
struct alignas(16) FdctRowConsts {
    // [h][p]: outputs 4h..4h+3; p = 0 takes the pair (z0, z1), p = 1 the pair (z2, z3). Lanes
    // 2i, 2i+1 hold M[4h+i][2p], M[4h+i][2p+1].
    int16_t w[2][2][8];
};

struct alignas(16) IdctRowConsts {
    // [q]: the coefficient pairs (x0,x2), (x4,x6), (x1,x3), (x5,x7); lanes 2n, 2n+1 hold the
    // pair's multipliers for output n.
    int16_t w[4][8];
};

constexpr FdctRowConsts makeFdctConsts(const DctRowMatrix& m) {
    FdctRowConsts c{};
    for (int h = 0; h < 2; ++h) {
        for (int p = 0; p < 2; ++p) {
            for (int i = 0; i < 4; ++i) {
                c.w[h][p][2 * i] = m[4 * h + i][2 * p];
                c.w[h][p][2 * i + 1] = m[4 * h + i][2 * p + 1];
            }
        }
    }
    return c;
}

constexpr IdctRowConsts makeIdctConsts(const DctRowMatrix& m) {
    constexpr int kPairRows[4][2] = {{0, 2}, {4, 6}, {1, 3}, {5, 7}};
    IdctRowConsts c{};
    for (int q = 0; q < 4; ++q) {
        for (int n = 0; n < 4; ++n) {
            c.w[q][2 * n] = m[kPairRows[q][0]][n];
            c.w[q][2 * n + 1] = m[kPairRows[q][1]][n];
        }
    }
    return c;
}

constexpr FdctRowConsts kFdctRow[4] = {makeFdctConsts(kDctM0), makeFdctConsts(kDctM1),
                                       makeFdctConsts(kDctM2), makeFdctConsts(kDctM3)};
constexpr IdctRowConsts kIdctRow[4] = {makeIdctConsts(kDctM0), makeIdctConsts(kDctM1),
                                       makeIdctConsts(kDctM2), makeIdctConsts(kDctM3)};

__m128i load(const int16_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}
__m128i loadRow(const int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
void storeRow(int16_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

__m128i adds(__m128i a, __m128i b) {
    return _mm_adds_epi16(a, b);
}
__m128i subs(__m128i a, __m128i b) {
    return _mm_subs_epi16(a, b);
}
__m128i mulhi(__m128i a, int16_t m) {
    return _mm_mulhi_epi16(a, _mm_set1_epi16(m));
}
__m128i orOne(__m128i a) {
    return _mm_or_si128(a, _mm_set1_epi16(1));
}

// ---- Forward ----

void fdctColumns(__m128i x[8]) {
    const __m128i t0 = _mm_slli_epi16(adds(x[0], x[7]), 3);
    const __m128i t1 = _mm_slli_epi16(adds(x[1], x[6]), 3);
    const __m128i t2 = _mm_slli_epi16(adds(x[2], x[5]), 3);
    const __m128i t3 = _mm_slli_epi16(adds(x[3], x[4]), 3);
    const __m128i tp03 = adds(t0, t3), tm03 = subs(t0, t3);
    const __m128i tp12 = adds(t1, t2), tm12 = subs(t1, t2);

    const __m128i t4 = _mm_slli_epi16(subs(x[3], x[4]), 3);
    const __m128i t7 = _mm_slli_epi16(subs(x[0], x[7]), 3);
    const __m128i t5 = _mm_slli_epi16(subs(x[2], x[5]), 4);
    const __m128i t6 = _mm_slli_epi16(subs(x[1], x[6]), 4);
    const __m128i tp65 = orOne(mulhi(adds(t6, t5), kDctCos4));
    const __m128i tm65 = mulhi(subs(t6, t5), kDctCos4);
    const __m128i tp465 = adds(t4, tm65), tm465 = subs(t4, tm65);
    const __m128i tp765 = adds(t7, tp65), tm765 = subs(t7, tp65);

    x[0] = adds(tp03, tp12);
    x[4] = subs(tp03, tp12);
    x[2] = orOne(adds(mulhi(tm12, kDctTan2), tm03));
    x[6] = orOne(subs(mulhi(tm03, kDctTan2), tm12));
    x[1] = orOne(adds(mulhi(tp465, kDctTan1), tp765));
    x[7] = subs(mulhi(tp765, kDctTan1), tp465);
    x[3] = subs(tm765, adds(mulhi(tm465, kDctTan3m1), tm465));
    x[5] = adds(adds(mulhi(tm765, kDctTan3m1), tm765), tm465);
}

__m128i fdctRow(__m128i x, const FdctRowConsts& c) {
    // Low half of h: x7, x6, x5, x4.
    const __m128i rev = _mm_shufflehi_epi16(x, _MM_SHUFFLE(0, 1, 2, 3));
    const __m128i h = _mm_unpackhi_epi64(rev, rev);
    const __m128i s = adds(x, h); // s0..s3 in the low half
    const __m128i d = subs(x, h); // d0..d3 in the low half
    // s0 s1 d0 d1 s2 s3 d2 d3: even outputs take s, odd ones d.
    const __m128i sd = _mm_unpacklo_epi32(s, d);
    const __m128i z01 = _mm_shuffle_epi32(sd, _MM_SHUFFLE(1, 0, 1, 0));
    const __m128i z23 = _mm_shuffle_epi32(sd, _MM_SHUFFLE(3, 2, 3, 2));
    const __m128i rnd = _mm_set1_epi32(kFdctRowRounding);
    __m128i lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(z01, load(c.w[0][0])), rnd),
                               _mm_madd_epi16(z23, load(c.w[0][1])));
    __m128i hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(z01, load(c.w[1][0])), rnd),
                               _mm_madd_epi16(z23, load(c.w[1][1])));
    lo = _mm_srai_epi32(lo, 20);
    hi = _mm_srai_epi32(hi, 20);
    return _mm_packs_epi32(lo, hi);
}

// ---- Inverse ----

__m128i idctRow(__m128i x, const IdctRowConsts& c, int32_t rounder) {
    // Words x0 x2 x1 x3 x4 x6 x5 x7: dwords (x0,x2), (x1,x3), (x4,x6), (x5,x7).
    __m128i p = _mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0));
    p = _mm_shufflehi_epi16(p, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i x02 = _mm_shuffle_epi32(p, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128i x13 = _mm_shuffle_epi32(p, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128i x46 = _mm_shuffle_epi32(p, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128i x57 = _mm_shuffle_epi32(p, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i e =
        _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(x02, load(c.w[0])), _mm_set1_epi32(rounder)),
                      _mm_madd_epi16(x46, load(c.w[1])));
    const __m128i o =
        _mm_add_epi32(_mm_madd_epi16(x13, load(c.w[2])), _mm_madd_epi16(x57, load(c.w[3])));
    const __m128i lo = _mm_srai_epi32(_mm_add_epi32(e, o), 12);
    // Lane n holds output 7 - n; reverse to outputs 4..7.
    const __m128i hi =
        _mm_shuffle_epi32(_mm_srai_epi32(_mm_sub_epi32(e, o), 12), _MM_SHUFFLE(0, 1, 2, 3));
    return _mm_packs_epi32(lo, hi);
}

void idctColumns(__m128i x[8]) {
    const __m128i tp35 = adds(adds(mulhi(x[5], kDctTan3m1), x[5]), x[3]);
    const __m128i tm35 = subs(x[5], adds(mulhi(x[3], kDctTan3m1), x[3]));
    const __m128i tp17 = adds(mulhi(x[7], kDctTan1), x[1]);
    const __m128i tm17 = subs(mulhi(x[1], kDctTan1), x[7]);
    const __m128i tp26 = adds(mulhi(x[6], kDctTan2), x[2]);
    const __m128i tm26 = subs(mulhi(x[2], kDctTan2), x[6]);

    const __m128i b0 = adds(tp35, tp17), t1 = subs(tp17, tp35);
    const __m128i t2 = subs(tm17, tm35), b3 = adds(tm17, tm35);
    const __m128i s = adds(t1, t2), d = subs(t1, t2);
    const __m128i b1 = adds(s, mulhi(s, kDctCos4m1));
    const __m128i b2 = adds(mulhi(d, kDctCos4m1), d);

    const __m128i tp04 = adds(x[4], x[0]), tm04 = subs(x[0], x[4]);
    const __m128i a0 = adds(tp04, tp26), a3 = subs(tp04, tp26);
    const __m128i a1 = adds(tm04, tm26), a2 = subs(tm04, tm26);

    x[0] = _mm_srai_epi16(adds(a0, b0), 5);
    x[1] = _mm_srai_epi16(adds(a1, b1), 5);
    x[2] = _mm_srai_epi16(adds(a2, b2), 5);
    x[3] = _mm_srai_epi16(adds(a3, b3), 5);
    x[4] = _mm_srai_epi16(subs(a3, b3), 5);
    x[5] = _mm_srai_epi16(subs(a2, b2), 5);
    x[6] = _mm_srai_epi16(subs(a1, b1), 5);
    x[7] = _mm_srai_epi16(subs(a0, b0), 5);
}

} // namespace

// The whole block stays in registers between the load and the store, so src may equal dst.
void primFdctBlock16s_Mmx(const int16_t* src, int16_t* dst) {
    __m128i x[8];
    for (int r = 0; r < 8; ++r) {
        x[r] = loadRow(src + 8 * r);
    }
    fdctColumns(x);
    for (int r = 0; r < 8; ++r) {
        x[r] = fdctRow(x[r], kFdctRow[kDctRowMatrixIndex[r]]);
    }
    for (int r = 0; r < 8; ++r) {
        storeRow(dst + 8 * r, x[r]);
    }
}

void primIdctBlock16s_Sse2(const int16_t* src, int16_t* dst) {
    __m128i x[8];
    for (int r = 0; r < 8; ++r) {
        x[r] = idctRow(loadRow(src + 8 * r), kIdctRow[kDctRowMatrixIndex[r]], kIdctRowRounder[r]);
    }
    idctColumns(x);
    for (int r = 0; r < 8; ++r) {
        storeRow(dst + 8 * r, x[r]);
    }
}
