// SSE2 builds of the four block quantisers and of the float intra quantiser.
#include <emmintrin.h>

#include "kernels/families/quant_block.h"
#include "kernels/quant.h"

namespace {

inline __m128i load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// Full 32-bit products of unsigned 16-bit lanes, low four and high four.
struct Wide {
    __m128i lo, hi;
};

inline Wide mulWide(__m128i a, __m128i b) {
    const __m128i low = _mm_mullo_epi16(a, b);
    const __m128i high = _mm_mulhi_epu16(a, b);
    return {_mm_unpacklo_epi16(low, high), _mm_unpackhi_epi16(low, high)};
}

// Eight levels of one row:
//   t = floor(a * recip / 512) + bias, u = min(floor(t * rq / 32768), limit),
// with a = min(|c|, 32767), and c's sign. t is below 2^23 for any 16-bit recip
// and a bias up to 0xFFFF, so t * rq (rq <= 16384) is split as
// (t >> 15) * rq + floor((t & 0x7FFF) * rq / 32768), each part exact in 32 bits.
inline __m128i quantRow(__m128i c, __m128i recip, __m128i bias, __m128i rq, __m128i limit) {
    const __m128i sign = _mm_srai_epi16(c, 15);
    const __m128i a = _mm_max_epi16(c, _mm_subs_epi16(_mm_setzero_si128(), c));
    const Wide p = mulWide(a, recip);
    const __m128i t0 = _mm_add_epi32(_mm_srli_epi32(p.lo, 9), bias);
    const __m128i t1 = _mm_add_epi32(_mm_srli_epi32(p.hi, 9), bias);
    const __m128i mask = _mm_set1_epi32(0x7FFF);
    const __m128i tLow = _mm_packs_epi32(_mm_and_si128(t0, mask), _mm_and_si128(t1, mask));
    const __m128i tHigh = _mm_packs_epi32(_mm_srli_epi32(t0, 15), _mm_srli_epi32(t1, 15));
    const Wide low = mulWide(tLow, rq);
    const Wide high = mulWide(tHigh, rq);
    const __m128i u0 = _mm_add_epi32(high.lo, _mm_srli_epi32(low.lo, 15));
    const __m128i u1 = _mm_add_epi32(high.hi, _mm_srli_epi32(low.hi, 15));
    // u is non-negative, so the signed pack only saturates values above any limit.
    const __m128i u = _mm_min_epi16(_mm_packs_epi32(u0, u1), limit);
    return _mm_sub_epi16(_mm_xor_si128(u, sign), sign);
}

// Quantises all 64 coefficients in place; returns the number of non-zero levels.
int32_t quantBlock(int16_t* block, const uint16_t* recip, uint32_t bias, int32_t q, int16_t limit) {
    const __m128i biasV = _mm_set1_epi32(static_cast<int32_t>(bias));
    const __m128i rqV = _mm_set1_epi16(static_cast<int16_t>(kernScaleRecip(q)));
    const __m128i limitV = _mm_set1_epi16(limit);
    const __m128i zero = _mm_setzero_si128();
    __m128i zeros = zero;
    for (int row = 0; row < 8; ++row) {
        const __m128i level =
            quantRow(load(block + 8 * row), load(recip + 8 * row), biasV, rqV, limitV);
        zeros = _mm_sub_epi16(zeros, _mm_cmpeq_epi16(level, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * row), level);
    }
    // Lane counts are at most 8, so their low bytes sum them.
    const __m128i sums = _mm_sad_epu8(zeros, zero);
    return 64 - (_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

void quantInter(int16_t* block, int32_t q, const int16_t* matrix, int32_t* count, int16_t limit) {
    if (matrix)
        kernLoadQuantRecip(kernQuantRecipNonIntra.data(), matrix);
    *count = quantBlock(block, kernQuantRecipNonIntra.data(), 0, q, limit);
}

void quantIntra(int16_t* block, int32_t p, const int16_t* matrix, int32_t q, int32_t* count,
                int16_t limit) {
    if (matrix)
        kernLoadQuantRecip(kernQuantRecipIntra.data(), matrix);
    const int32_t dc = block[0];
    int32_t nonZero = quantBlock(block, kernQuantRecipIntra.data(), kernIntraBias(q), q, limit);
    nonZero -= block[0] != 0; // the count covers the AC levels only
    const int32_t step = 8 >> p;
    const int32_t half = step >> 1;
    block[0] = static_cast<int16_t>(dc >= 0 ? (dc + half) / step : -((half - dc) / step));
    *count = nonZero;
}

} // namespace

void kernQuantIntraMpeg1_Sse2(int16_t* block, int32_t p, const int16_t* matrix, int32_t q,
                              int32_t* count) {
    quantIntra(block, p, matrix, q, count, 255);
}
void kernQuantIntraMpeg2_Sse2(int16_t* block, int32_t p, const int16_t* matrix, int32_t q,
                              int32_t* count) {
    quantIntra(block, p, matrix, q, count, 2047);
}
void kernQuantInterMpeg1_Sse2(int16_t* block, int32_t q, const int16_t* matrix, int32_t* count) {
    quantInter(block, q, matrix, count, 255);
}
void kernQuantInterMpeg2_Sse2(int16_t* block, int32_t q, const int16_t* matrix, int32_t* count) {
    quantInter(block, q, matrix, count, 2047);
}

// Single precision, four coefficients at a time, in the order of the generic
// build: ((16 c) * (1 / q)) * recip, truncated, clamped to +-2047, NaN to 0.
PrimStatus primQuantIntraFloat_Sse2(int16_t* coef, int32_t q, const float* recip, int32_t* count) {
    if (!coef || !count)
        return PRIM_STS_NULL_PTR;
    if (q == 0)
        return PRIM_STS_ZERO_SCALE;
    if (!recip) {
        // The default-matrix kernel has reciprocals of q for 0..63 only.
        if (q < 1 || q > 63)
            return PRIM_STS_ZERO_SCALE;
        primQuantIntraDefaultMatrix_Sse2(coef, q, count);
        return PRIM_STS_OK;
    }
    const int16_t dc = coef[0];
    const __m128 invQ = _mm_set1_ps(1.0f / static_cast<float>(q));
    const __m128 sixteen = _mm_set1_ps(16.0f);
    const __m128 high = _mm_set1_ps(2047.0f);
    const __m128 low = _mm_set1_ps(-2047.0f);
    const __m128i zero = _mm_setzero_si128();
    __m128i zeros = zero;
    for (int row = 0; row < 8; ++row) {
        const __m128i c = load(coef + 8 * row);
        const __m128i c0 = _mm_srai_epi32(_mm_unpacklo_epi16(c, c), 16);
        const __m128i c1 = _mm_srai_epi32(_mm_unpackhi_epi16(c, c), 16);
        __m128 f0 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(sixteen, _mm_cvtepi32_ps(c0)), invQ),
                               _mm_loadu_ps(recip + 8 * row));
        __m128 f1 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(sixteen, _mm_cvtepi32_ps(c1)), invQ),
                               _mm_loadu_ps(recip + 8 * row + 4));
        f0 = _mm_min_ps(_mm_max_ps(_mm_and_ps(f0, _mm_cmpord_ps(f0, f0)), low), high);
        f1 = _mm_min_ps(_mm_max_ps(_mm_and_ps(f1, _mm_cmpord_ps(f1, f1)), low), high);
        const __m128i level = _mm_packs_epi32(_mm_cvttps_epi32(f0), _mm_cvttps_epi32(f1));
        zeros = _mm_sub_epi16(zeros, _mm_cmpeq_epi16(level, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(coef + 8 * row), level);
    }
    const __m128i sums = _mm_sad_epu8(zeros, zero);
    int32_t nonZero = 64 - (_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    nonZero -= coef[0] != 0;
    coef[0] = dc;
    *count = nonZero;
    return PRIM_STS_OK;
}
