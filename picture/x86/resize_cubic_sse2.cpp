// SSE2 build of the cubic row drivers and their row kernels. The flat vertical kernels, the
// per-destination-row cost, run their four-at-a-time part with SSE2 intrinsics; the others are
// plain code with the same single-precision arithmetic, value by value.
#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "picture/resize.h"
#include "picture/resize_rows.h"

namespace {

// One third as the two single-precision constants of the two evaluation orders: one step
// below the float nearest to 1/3 for the four-at-a-time order, the nearest float otherwise.
constexpr float kThirdQuad = std::bit_cast<float>(0x3EAAAAAAu);
constexpr float kThirdSingle = std::bit_cast<float>(0x3EAAAAABu);
// Added to four-at-a-time vertical results before they are rounded or stored.
constexpr float kQuadBias = 1e-5f;
// Added in double before a one-at-a-time result is truncated.
constexpr double kLift = 1e-7;

struct Weights {
    float a, b, c;
};

Weights quadWeights(float t) {
    const float a = t + 1.0f;
    const float b = a * t * 0.5f;
    return {a, b, (t - 1.0f) * (b * kThirdQuad)};
}

Weights singleWeights(float t) {
    const float a = 1.0f + t;
    const float b = a * t * 0.5f;
    return {a, b, ((t - 1.0f) * b) * kThirdSingle};
}

float quadValue(float p0, float p1, float p2, float p3, const Weights& w) {
    const float d1 = p1 - p0;
    const float d2 = (p2 - p1) - d1;
    const float d3 = ((p1 - 2.0f * p2) + p3) - d2;
    return (p0 + w.a * d1) + (w.b * d2 + w.c * d3);
}

float singleValue(float p0, float p1, float p2, float p3, const Weights& w) {
    const float d1 = p1 - p0;
    const float d2 = (p2 - p1) - d1;
    const float d3 = ((p1 - 2.0f * p2) + p3) - d2;
    return ((p0 + w.c * d3) + w.b * d2) + w.a * d1;
}

// The value at index v of a row whose first `quad` values are taken four at a time.
float valueAt(int64_t v, int64_t quad, float p0, float p1, float p2, float p3, float t) {
    return v < quad ? quadValue(p0, p1, p2, p3, quadWeights(t))
                    : singleValue(p0, p1, p2, p3, singleWeights(t));
}

// Stores of vertical results. Rounding and saturating commute for integral bounds, so the
// clamp can come first; it also keeps the conversion to int defined.
template <typename Sample> Sample storeQuad(float v) {
    if constexpr (std::is_floating_point_v<Sample>) {
        return v + kQuadBias;
    } else {
        constexpr float kMax = float(std::numeric_limits<Sample>::max());
        return Sample(std::clamp(std::nearbyint(v + kQuadBias), 0.0f, kMax));
    }
}

template <typename Sample> Sample storeSingle(float v) {
    if constexpr (std::is_floating_point_v<Sample>) {
        return v;
    } else {
        constexpr double kMax = double(std::numeric_limits<Sample>::max());
        return Sample(std::clamp(std::trunc(double(v) + kLift), 0.0, kMax));
    }
}

template <typename Sample>
Sample storeAt(int64_t v, int64_t quad, float p0, float p1, float p2, float p3, float t) {
    return v < quad ? storeQuad<Sample>(quadValue(p0, p1, p2, p3, quadWeights(t)))
                    : storeSingle<Sample>(singleValue(p0, p1, p2, p3, singleWeights(t)));
}

int64_t quadPart(int64_t values) {
    return values & ~int64_t(3);
}

// ---- Horizontal passes ----

// One channel: taps k - 1 .. k + 2 around column offset k.
template <typename Sample>
void cubicH(const Sample* src, int32_t width, const int32_t* colOffsets, const float* fractions,
            float* out) {
    const int64_t quad = quadPart(width);
    for (int32_t j = 0; j < width; ++j) {
        const Sample* p = src + colOffsets[j];
        out[j] =
            valueAt(j, quad, float(p[-1]), float(p[0]), float(p[1]), float(p[2]), fractions[j]);
    }
}

// Three channels of pixels pixelStride elements apart; three values out per pixel.
template <typename Sample>
void cubicHC3(const Sample* src, int32_t width, int32_t pixelStride, const int32_t* colOffsets,
              const float* fractions, float* out) {
    const int64_t quad = quadPart(3 * int64_t(width));
    const std::ptrdiff_t s = pixelStride;
    for (int32_t j = 0; j < width; ++j) {
        const Sample* pixel = src + colOffsets[j];
        for (int c = 0; c < 3; ++c) {
            const Sample* p = pixel + c;
            const int64_t v = 3 * int64_t(j) + c;
            out[v] = valueAt(v, quad, float(p[-s]), float(p[0]), float(p[s]), float(p[2 * s]),
                             fractions[j]);
        }
    }
}

// Four-element pixels; four values out per pixel. allQuad: the float kernel takes every value
// four at a time (4 x width is a multiple of four); the 8-bit and 16-bit kernels take every
// value one at a time.
template <typename Sample, bool allQuad>
void cubicHC4(const Sample* src, int32_t width, const int32_t* colOffsets, const float* fractions,
              float* out) {
    const int64_t quad = allQuad ? 4 * int64_t(width) : 0;
    for (int32_t j = 0; j < width; ++j) {
        const Sample* pixel = src + colOffsets[j];
        for (int c = 0; c < 4; ++c) {
            const Sample* p = pixel + c;
            const int64_t v = 4 * int64_t(j) + c;
            out[v] =
                valueAt(v, quad, float(p[-4]), float(p[0]), float(p[4]), float(p[8]), fractions[j]);
        }
    }
}

// ---- Vertical passes ----

// Flat rows, values from `first` on (the part the intrinsics did not take).
template <typename Sample>
void cubicVTail(Sample* dst, int32_t first, int32_t count, float t, const float* r0,
                const float* r1, const float* r2, const float* r3) {
    const int64_t quad = quadPart(count);
    for (int32_t i = first; i < count; ++i) {
        dst[i] = storeAt<Sample>(i, quad, r0[i], r1[i], r2[i], r3[i], t);
    }
}

// Three values per pixel into four-element destination pixels; anyQuad false takes every value
// one at a time (the float kernel).
template <typename Sample, bool anyQuad>
void cubicVAC4(Sample* dst, int32_t count, float t, const float* r0, const float* r1,
               const float* r2, const float* r3) {
    const int64_t quad = anyQuad ? quadPart(3 * int64_t(count)) : 0;
    for (int32_t p = 0; p < count; ++p) {
        for (int c = 0; c < 3; ++c) {
            const int64_t v = 3 * int64_t(p) + c;
            dst[4 * std::ptrdiff_t(p) + c] =
                storeAt<Sample>(v, quad, r0[v], r1[v], r2[v], r3[v], t);
        }
    }
}

// The four-at-a-time cubic of four values per row, in the same operations and order as
// quadValue, plus the bias.
struct QuadWeights {
    __m128 a, b, c;
    explicit QuadWeights(float t) {
        const Weights w = quadWeights(t);
        a = _mm_set1_ps(w.a);
        b = _mm_set1_ps(w.b);
        c = _mm_set1_ps(w.c);
    }
};

__m128 quadBiased(const QuadWeights& w, const float* r0, const float* r1, const float* r2,
                  const float* r3) {
    const __m128 p0 = _mm_loadu_ps(r0), p1 = _mm_loadu_ps(r1);
    const __m128 p2 = _mm_loadu_ps(r2), p3 = _mm_loadu_ps(r3);
    const __m128 d1 = _mm_sub_ps(p1, p0);
    const __m128 d2 = _mm_sub_ps(_mm_sub_ps(p2, p1), d1);
    const __m128 d3 = _mm_sub_ps(_mm_add_ps(_mm_sub_ps(p1, _mm_add_ps(p2, p2)), p3), d2);
    const __m128 v = _mm_add_ps(_mm_add_ps(p0, _mm_mul_ps(w.a, d1)),
                                _mm_add_ps(_mm_mul_ps(w.b, d2), _mm_mul_ps(w.c, d3)));
    return _mm_add_ps(v, _mm_set1_ps(kQuadBias));
}

} // namespace

// ---- 8-bit ----

void primResizeCubicRowH8u_Sse2(const uint8_t* src, int32_t width, const int32_t* colOffsets,
                                const float* colFractions, float* out) {
    cubicH(src, width, colOffsets, colFractions, out);
}

void primResizeCubicRowH8uC4_Sse2(const uint8_t* src, int32_t width, const int32_t* colOffsets,
                                  const float* colFractions, float* out) {
    cubicHC4<uint8_t, false>(src, width, colOffsets, colFractions, out);
}

void primResizeCubicRowH8uC3_Sse2(const uint8_t* src, int32_t width, int32_t pixelStride,
                                  const int32_t* colOffsets, const float* colFractions,
                                  float* out) {
    cubicHC3(src, width, pixelStride, colOffsets, colFractions, out);
}

void primResizeCubicRowV8u_Sse2(uint8_t* dst, int32_t count, float t, const float* row1,
                                const float* row2, const float* row3, const float* row4) {
    const QuadWeights w(t);
    const int32_t quad = int32_t(quadPart(count));
    const __m128 hi = _mm_set1_ps(255.0f);
    const __m128 zero = _mm_setzero_ps();
    for (int32_t i = 0; i < quad; i += 4) {
        __m128 v = quadBiased(w, row1 + i, row2 + i, row3 + i, row4 + i);
        // Clamped first, so the rounding conversion stays in range; rounds by the current mode.
        __m128i n = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(v, zero), hi));
        __m128i p = _mm_packs_epi32(n, n);
        const int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(p, p));
        std::memcpy(dst + i, &four, sizeof four);
    }
    cubicVTail(dst, quad, count, t, row1, row2, row3, row4);
}

void primResizeCubicRowV8uAC4_Sse2(uint8_t* dst, int32_t count, float t, const float* row1,
                                   const float* row2, const float* row3, const float* row4) {
    cubicVAC4<uint8_t, true>(dst, count, t, row1, row2, row3, row4);
}

// ---- 16-bit ----

void primResizeCubicRowH16u_Sse2(const uint16_t* src, int32_t width, const int32_t* colOffsets,
                                 const float* colFractions, float* out) {
    cubicH(src, width, colOffsets, colFractions, out);
}

void primResizeCubicRowH16uC4_Sse2(const uint16_t* src, int32_t width, const int32_t* colOffsets,
                                   const float* colFractions, float* out) {
    cubicHC4<uint16_t, false>(src, width, colOffsets, colFractions, out);
}

void primResizeCubicRowH16uC3_Sse2(const uint16_t* src, int32_t width, int32_t pixelStride,
                                   const int32_t* colOffsets, const float* colFractions,
                                   float* out) {
    cubicHC3(src, width, pixelStride, colOffsets, colFractions, out);
}

void primResizeCubicRowV16u_Sse2(uint16_t* dst, int32_t count, float t, const float* row1,
                                 const float* row2, const float* row3, const float* row4) {
    const QuadWeights w(t);
    const int32_t quad = int32_t(quadPart(count));
    const __m128 hi = _mm_set1_ps(65535.0f);
    const __m128 zero = _mm_setzero_ps();
    // SSE2 has no unsigned 32-to-16 pack: shift into the signed range, pack, shift back.
    const __m128i bias32 = _mm_set1_epi32(32768);
    const __m128i bias16 = _mm_set1_epi16(int16_t(-32768));
    for (int32_t i = 0; i < quad; i += 4) {
        __m128 v = quadBiased(w, row1 + i, row2 + i, row3 + i, row4 + i);
        __m128i n = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(v, zero), hi));
        __m128i p = _mm_packs_epi32(_mm_sub_epi32(n, bias32), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm_xor_si128(p, bias16));
    }
    cubicVTail(dst, quad, count, t, row1, row2, row3, row4);
}

void primResizeCubicRowV16uAC4_Sse2(uint16_t* dst, int32_t count, float t, const float* row1,
                                    const float* row2, const float* row3, const float* row4) {
    cubicVAC4<uint16_t, true>(dst, count, t, row1, row2, row3, row4);
}

// ---- Float ----

void primResizeCubicRowH32f_Sse2(const float* src, int32_t width, const int32_t* colOffsets,
                                 const float* colFractions, float* out) {
    cubicH(src, width, colOffsets, colFractions, out);
}

void primResizeCubicRowH32fC4_Sse2(const float* src, int32_t width, const int32_t* colOffsets,
                                   const float* colFractions, float* out) {
    cubicHC4<float, true>(src, width, colOffsets, colFractions, out);
}

void primResizeCubicRowH32fC3_Sse2(const float* src, int32_t width, int32_t pixelStride,
                                   const int32_t* colOffsets, const float* colFractions,
                                   float* out) {
    cubicHC3(src, width, pixelStride, colOffsets, colFractions, out);
}

void primResizeCubicRowV32f_Sse2(float* dst, int32_t count, float t, const float* row1,
                                 const float* row2, const float* row3, const float* row4) {
    const QuadWeights w(t);
    const int32_t quad = int32_t(quadPart(count));
    for (int32_t i = 0; i < quad; i += 4) {
        _mm_storeu_ps(dst + i, quadBiased(w, row1 + i, row2 + i, row3 + i, row4 + i));
    }
    cubicVTail(dst, quad, count, t, row1, row2, row3, row4);
}

void primResizeCubicRowV32fAC4_Sse2(float* dst, int32_t count, float t, const float* row1,
                                    const float* row2, const float* row3, const float* row4) {
    cubicVAC4<float, false>(dst, count, t, row1, row2, row3, row4);
}

// ---- Drivers ----

void primResizeCubic8uC1Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                  int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                  const int32_t* colOffsets, const float* rowFractions,
                                  const float* colFractions, float* rowBuffer1, float* rowBuffer2,
                                  float* rowBuffer3, float* rowBuffer4, int32_t, int32_t) {
    cubicC1Rows<uint8_t>(primResizeCubicRowH8u_Sse2, primResizeCubicRowV8u_Sse2, src, dst, srcStep,
                         dstStep, dstWidth, dstHeight, rowOffsets, colOffsets, rowFractions,
                         colFractions, rowBuffer1, rowBuffer2, rowBuffer3, rowBuffer4);
}

void primResizeCubic16uC1Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                   int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                   const int32_t* colOffsets, const float* rowFractions,
                                   const float* colFractions, float* rowBuffer1, float* rowBuffer2,
                                   float* rowBuffer3, float* rowBuffer4, int32_t, int32_t) {
    cubicC1Rows<uint16_t>(primResizeCubicRowH16u_Sse2, primResizeCubicRowV16u_Sse2, src, dst,
                          srcStep, dstStep, dstWidth, dstHeight, rowOffsets, colOffsets,
                          rowFractions, colFractions, rowBuffer1, rowBuffer2, rowBuffer3,
                          rowBuffer4);
}

void primResizeCubic32fC1Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                   int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                   const int32_t* colOffsets, const float* rowFractions,
                                   const float* colFractions, float* rowBuffer1, float* rowBuffer2,
                                   float* rowBuffer3, float* rowBuffer4, int32_t, int32_t) {
    cubicC1Rows<float>(primResizeCubicRowH32f_Sse2, primResizeCubicRowV32f_Sse2, src, dst, srcStep,
                       dstStep, dstWidth, dstHeight, rowOffsets, colOffsets, rowFractions,
                       colFractions, rowBuffer1, rowBuffer2, rowBuffer3, rowBuffer4);
}

void primResizeCubic8uC3Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                  int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                  const int32_t* colOffsets, const float* rowFractions,
                                  const float* colFractions, float* rowBuffer1, float* rowBuffer2,
                                  float* rowBuffer3, float* rowBuffer4, int32_t pixelStride,
                                  int32_t channels) {
    cubicC3Rows<uint8_t>(primResizeCubicRowH8uC3_Sse2, primResizeCubicRowH8uC4_Sse2,
                         primResizeCubicRowV8u_Sse2, primResizeCubicRowV8uAC4_Sse2, src, dst,
                         srcStep, dstStep, dstWidth, dstHeight, rowOffsets, colOffsets,
                         rowFractions, colFractions, rowBuffer1, rowBuffer2, rowBuffer3, rowBuffer4,
                         pixelStride, channels);
}

void primResizeCubic16uC3Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                   int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                   const int32_t* colOffsets, const float* rowFractions,
                                   const float* colFractions, float* rowBuffer1, float* rowBuffer2,
                                   float* rowBuffer3, float* rowBuffer4, int32_t pixelStride,
                                   int32_t channels) {
    cubicC3Rows<uint16_t>(primResizeCubicRowH16uC3_Sse2, primResizeCubicRowH16uC4_Sse2,
                          primResizeCubicRowV16u_Sse2, primResizeCubicRowV16uAC4_Sse2, src, dst,
                          srcStep, dstStep, dstWidth, dstHeight, rowOffsets, colOffsets,
                          rowFractions, colFractions, rowBuffer1, rowBuffer2, rowBuffer3,
                          rowBuffer4, pixelStride, channels);
}

void primResizeCubic32fC3Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                   int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                   const int32_t* colOffsets, const float* rowFractions,
                                   const float* colFractions, float* rowBuffer1, float* rowBuffer2,
                                   float* rowBuffer3, float* rowBuffer4, int32_t pixelStride,
                                   int32_t channels) {
    cubicC3Rows<float>(primResizeCubicRowH32fC3_Sse2, primResizeCubicRowH32fC4_Sse2,
                       primResizeCubicRowV32f_Sse2, primResizeCubicRowV32fAC4_Sse2, src, dst,
                       srcStep, dstStep, dstWidth, dstHeight, rowOffsets, colOffsets, rowFractions,
                       colFractions, rowBuffer1, rowBuffer2, rowBuffer3, rowBuffer4, pixelStride,
                       channels);
}
