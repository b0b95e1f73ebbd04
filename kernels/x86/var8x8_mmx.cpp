// MMX builds of the 8x8 variance and of the least variance of a macroblock's four blocks: one
// 8-byte row per register, its sum from the SSE integer extension's byte-difference sum
// against zero and its sum of squares from multiply-adds of the widened samples.
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstring>

#include "kernels/predict.h"

namespace {

__m64 Load8(const uint8_t* p) {
    __m64 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// S1 and S2 of the 8x8 block at src; the caller empties the MMX state.
void Sums(const uint8_t* src, ptrdiff_t step, int32_t& s1, int32_t& s2) {
    const __m64 zero = _mm_setzero_si64();
    __m64 sum = zero;
    __m64 squares = zero;
    for (int row = 0; row < 8; ++row) {
        const __m64 r = Load8(src + row * step);
        sum = _mm_add_pi32(sum, _mm_sad_pu8(r, zero));
        const __m64 lo = _mm_unpacklo_pi8(r, zero);
        const __m64 hi = _mm_unpackhi_pi8(r, zero);
        squares = _mm_add_pi32(squares, _mm_add_pi32(_mm_madd_pi16(lo, lo), _mm_madd_pi16(hi, hi)));
    }
    squares = _mm_add_pi32(squares, _mm_srli_si64(squares, 32));
    s1 = _mm_cvtsi64_si32(sum);
    s2 = _mm_cvtsi64_si32(squares);
}

int32_t Variance(int32_t s1, int32_t s2) {
    return (s2 - s1 * s1 / 64) >> 6;
}

} // namespace

int32_t kernVar8x8_Mmx(const uint8_t* src, int32_t step) {
    int32_t s1 = 0, s2 = 0;
    Sums(src, step, s1, s2);
    _mm_empty();
    return Variance(s1, s2);
}

int32_t kernMinVar8x8Of16x16_Mmx(const uint8_t* src, int32_t step, int32_t lower) {
    int32_t s1[4], s2[4];
    const uint8_t* blocks[4] = {src, src + 8, src + lower, src + lower + 8};
    for (int b = 0; b < 4; ++b) {
        Sums(blocks[b], step, s1[b], s2[b]);
    }
    _mm_empty();
    int32_t m = Variance(s1[0], s2[0]);
    for (int b = 1; b < 4; ++b) {
        const int32_t v = Variance(s1[b], s2[b]);
        m = v < m ? v : m;
    }
    return m;
}
