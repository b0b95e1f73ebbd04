// SSE2 builds of the 8x8 variance and of the least variance of a macroblock's four blocks:
// two blocks side by side per 16-byte row, their sums from one byte-difference sum against
// zero and their sums of squares from multiply-adds of the widened samples.
#include <emmintrin.h>

#include <cstddef>

#include "kernels/predict.h"

namespace {

// Sums (S1) and sums of squares (S2) of two 8x8 blocks side by side.
struct PairSums {
    int32_t s1[2];
    int32_t s2[2];
};

PairSums SumPair(const uint8_t* src, ptrdiff_t step) {
    const __m128i zero = _mm_setzero_si128();
    __m128i s1 = zero;
    __m128i squaresLeft = zero;
    __m128i squaresRight = zero;
    for (int row = 0; row < 8; ++row) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + row * step));
        s1 = _mm_add_epi64(s1, _mm_sad_epu8(r, zero));
        const __m128i left = _mm_unpacklo_epi8(r, zero);
        const __m128i right = _mm_unpackhi_epi8(r, zero);
        squaresLeft = _mm_add_epi32(squaresLeft, _mm_madd_epi16(left, left));
        squaresRight = _mm_add_epi32(squaresRight, _mm_madd_epi16(right, right));
    }
    // Fold the four 32-bit lanes of each sum of squares into lane 0 (left) and lane 1 (right).
    const __m128i lo = _mm_unpacklo_epi32(squaresLeft, squaresRight);
    const __m128i hi = _mm_unpackhi_epi32(squaresLeft, squaresRight);
    const __m128i both = _mm_add_epi32(lo, hi); // [L0+L2, R0+R2, L1+L3, R1+R3]
    const __m128i folded = _mm_add_epi32(both, _mm_srli_si128(both, 8));
    PairSums out;
    out.s1[0] = _mm_cvtsi128_si32(s1);
    out.s1[1] = _mm_cvtsi128_si32(_mm_srli_si128(s1, 8));
    out.s2[0] = _mm_cvtsi128_si32(folded);
    out.s2[1] = _mm_cvtsi128_si32(_mm_srli_si128(folded, 4));
    return out;
}

// (S2 - floor(S1 * S1 / 64)) >> 6, as the generic build; S1 * S1 fits 32 bits.
int32_t Variance(int32_t s1, int32_t s2) {
    return (s2 - s1 * s1 / 64) >> 6;
}

} // namespace

int32_t kernVar8x8_Sse2(const uint8_t* src, int32_t step) {
    const ptrdiff_t s = step;
    const __m128i zero = _mm_setzero_si128();
    __m128i s1 = zero;
    __m128i squares = zero;
    for (int row = 0; row < 8; row += 2) {
        const __m128i r = _mm_unpacklo_epi64(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + row * s)),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + (row + 1) * s)));
        s1 = _mm_add_epi64(s1, _mm_sad_epu8(r, zero));
        const __m128i lo = _mm_unpacklo_epi8(r, zero);
        const __m128i hi = _mm_unpackhi_epi8(r, zero);
        squares =
            _mm_add_epi32(squares, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
    s1 = _mm_add_epi64(s1, _mm_srli_si128(s1, 8));
    squares = _mm_add_epi32(squares, _mm_srli_si128(squares, 8));
    squares = _mm_add_epi32(squares, _mm_srli_si128(squares, 4));
    return Variance(_mm_cvtsi128_si32(s1), _mm_cvtsi128_si32(squares));
}

int32_t kernMinVar8x8Of16x16_Sse2(const uint8_t* src, int32_t step, int32_t lower) {
    const PairSums upper = SumPair(src, step);
    const PairSums bottom = SumPair(src + lower, step);
    int32_t m = Variance(upper.s1[0], upper.s2[0]);
    for (int32_t v : {Variance(upper.s1[1], upper.s2[1]), Variance(bottom.s1[0], bottom.s2[0]),
                      Variance(bottom.s1[1], bottom.s2[1])}) {
        m = v < m ? v : m;
    }
    return m;
}
