// SSE2-level motion metric kernels and builds: packed byte averages for the
// SADs (the diagonal one rounding twice) and exact 16-bit interpolation for
// the one-reference squared errors. The SSE3 level runs these same kernels.
#include <emmintrin.h>

#include "kernels/families/motion_metric.h"

namespace {

constexpr int kBlock = 16;

inline __m128i load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Sum of the four 32-bit lanes.
inline int32_t sumLanes(__m128i v) {
    v = _mm_add_epi32(v, _mm_srli_si128(v, 8));
    v = _mm_add_epi32(v, _mm_srli_si128(v, 4));
    return _mm_cvtsi128_si32(v);
}

// One row of the prediction by byte averages: mode 12 is the average of the
// horizontal averages of this row and the next.
template <int Mode> inline __m128i averagedRow(const uint8_t* r, int32_t step) {
    if constexpr (Mode == PRIM_HP_FULL) {
        return load(r);
    } else if constexpr (Mode == PRIM_HP_HORZ) {
        return _mm_avg_epu8(load(r), load(r + 1));
    } else if constexpr (Mode == PRIM_HP_VERT) {
        return _mm_avg_epu8(load(r), load(r + step));
    } else {
        return _mm_avg_epu8(_mm_avg_epu8(load(r), load(r + 1)),
                            _mm_avg_epu8(load(r + step), load(r + step + 1)));
    }
}

// Two rows per pass; each PSADBW leaves two 16-bit sums in 64-bit lanes.
template <int Mode>
void sad(const uint8_t* src, int32_t srcStep, const uint8_t* ref, int32_t refStep,
         int32_t* result) {
    __m128i acc = _mm_setzero_si128();
    for (int y = 0; y < kBlock; y += 2) {
        acc = _mm_add_epi32(acc, _mm_sad_epu8(averagedRow<Mode>(ref, refStep), load(src)));
        acc = _mm_add_epi32(
            acc, _mm_sad_epu8(averagedRow<Mode>(ref + refStep, refStep), load(src + srcStep)));
        src += 2 * srcStep;
        ref += 2 * refStep;
    }
    *result = _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
}

// Squared differences of 16 predicted words against 16 source bytes, summed in
// pairs into 32-bit lanes: 2 * 255^2 per lane and pass.
inline __m128i squaredPairs(__m128i predLo, __m128i predHi, __m128i s) {
    const __m128i zero = _mm_setzero_si128();
    __m128i dLo = _mm_subs_epi16(predLo, _mm_unpacklo_epi8(s, zero));
    __m128i dHi = _mm_subs_epi16(predHi, _mm_unpackhi_epi8(s, zero));
    return _mm_add_epi32(_mm_madd_epi16(dLo, dLo), _mm_madd_epi16(dHi, dHi));
}

// Exact prediction of one row in 16-bit lanes (at most 4 * 255 + 2).
template <int Mode> inline void exactRow(const uint8_t* r, int32_t step, __m128i& lo, __m128i& hi) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = load(r);
    lo = _mm_unpacklo_epi8(a, zero);
    hi = _mm_unpackhi_epi8(a, zero);
    if constexpr (Mode == PRIM_HP_FULL) {
        return;
    } else {
        const __m128i b = load(Mode == PRIM_HP_VERT ? r + step : r + 1);
        lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(b, zero));
        hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(b, zero));
        if constexpr (Mode == PRIM_HP_BOTH) {
            const __m128i c = load(r + step), d = load(r + step + 1);
            lo = _mm_add_epi16(
                lo, _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
            hi = _mm_add_epi16(
                hi, _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
            const __m128i two = _mm_set1_epi16(2);
            lo = _mm_srli_epi16(_mm_add_epi16(lo, two), 2);
            hi = _mm_srli_epi16(_mm_add_epi16(hi, two), 2);
        } else {
            const __m128i one = _mm_set1_epi16(1);
            lo = _mm_srli_epi16(_mm_add_epi16(lo, one), 1);
            hi = _mm_srli_epi16(_mm_add_epi16(hi, one), 1);
        }
    }
}

template <int Mode>
void sse(const uint8_t* src, int32_t srcStep, const uint8_t* ref, int32_t refStep,
         int32_t* result) {
    __m128i acc = _mm_setzero_si128();
    for (int y = 0; y < kBlock; ++y) {
        __m128i lo, hi;
        exactRow<Mode>(ref, refStep, lo, hi);
        acc = _mm_add_epi32(acc, squaredPairs(lo, hi, load(src)));
        src += srcStep;
        ref += refStep;
    }
    *result = sumLanes(acc);
}

void sseBidirFull(const uint8_t* src, int32_t srcStep, const uint8_t* ref1, int32_t step1, int32_t,
                  const uint8_t* ref2, int32_t step2, int32_t, int32_t* result) {
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    for (int y = 0; y < kBlock; ++y) {
        __m128i p = _mm_avg_epu8(load(ref1), load(ref2));
        acc = _mm_add_epi32(
            acc, squaredPairs(_mm_unpacklo_epi8(p, zero), _mm_unpackhi_epi8(p, zero), load(src)));
        src += srcStep;
        ref1 += step1;
        ref2 += step2;
    }
    *result = sumLanes(acc);
}

} // namespace

const PrimMotionMetricSet primMotionMetricSetSse2 = {
    {sad<0>, sad<4>, sad<8>, sad<12>},
    sseBidirFull,
    {sse<0>, sse<4>, sse<8>, sse<12>},
};

// The SSE3 level's set: the same kernels.
const PrimMotionMetricSet primMotionMetricSetSse3 = {
    {sad<0>, sad<4>, sad<8>, sad<12>},
    sseBidirFull,
    {sse<0>, sse<4>, sse<8>, sse<12>},
};

PrimStatus primSadHalfPel16x16_Sse2(const uint8_t* src, int32_t srcStep, const uint8_t* ref,
                                    int32_t refStep, int32_t* result, int32_t mode) {
    return primSadHalfPel16x16With(primMotionMetricSetSse2, src, srcStep, ref, refStep, result,
                                   mode);
}

PrimStatus primSseBidir16x16_Sse2(const uint8_t* src, int32_t srcStep, const uint8_t* ref1,
                                  int32_t step1, int32_t mode1, const uint8_t* ref2, int32_t step2,
                                  int32_t mode2, int32_t* result) {
    return primSseBidir16x16With(primMotionMetricSetSse2, src, srcStep, ref1, step1, mode1, ref2,
                                 step2, mode2, result);
}
