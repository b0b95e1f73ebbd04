// SSE2 build of the linear row drivers and their row kernels. The 8-bit one-channel kernels,
// which every resized plane goes through, use SSE2 intrinsics; the others are the shared plain
// body with the same arithmetic.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "picture/resize.h"
#include "picture/resize_body.h"
#include "picture/resize_rows.h"

namespace {

// Left and right tap of one column as one 16-bit word (left in the low byte).
inline int16_t tapPair(const uint8_t* src, int32_t offset) {
    uint16_t v;
    std::memcpy(&v, src + offset, sizeof v);
    return int16_t(v);
}

// The SSE2 build's arithmetic in the body's form: no rounding terms, single-precision floats.
struct Sse2Policy {
    static constexpr bool kRounding = false;
    static constexpr bool kDivide = false;
    static constexpr bool kQuadC4 = false;
};

// Q14 blend of two 16-bit values computed on halves, so that every factor fits a signed 16-bit
// multiply; the two partial sums truncate separately.
inline int32_t blend16(int32_t p, int32_t q, int32_t a, int32_t b) {
    return ((((p >> 1) * a + (q >> 1) * b) >> 13) + (((p & 1) * a + (q & 1) * b) >> 14));
}

} // namespace

// ---- 8-bit ----

void primResizeLinearRowH8u_Sse2(const uint8_t* src, int32_t width, const int32_t* colOffsets,
                                 const uint16_t* colWeights, int16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    int32_t j = 0;
    // Eight columns per step: gather the tap pairs as words, widen them to (left, right) word
    // pairs and take one multiply-add per pair with the column's weight pair.
    for (; j + 8 <= width; j += 8) {
        const int32_t* o = colOffsets + j;
        __m128i taps = _mm_setr_epi16(tapPair(src, o[0]), tapPair(src, o[1]), tapPair(src, o[2]),
                                      tapPair(src, o[3]), tapPair(src, o[4]), tapPair(src, o[5]),
                                      tapPair(src, o[6]), tapPair(src, o[7]));
        __m128i w0 = _mm_load_si128(reinterpret_cast<const __m128i*>(colWeights + 2 * j));
        __m128i w1 = _mm_load_si128(reinterpret_cast<const __m128i*>(colWeights + 2 * j + 8));
        __m128i s0 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(taps, zero), w0), 8);
        __m128i s1 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(taps, zero), w1), 8);
        _mm_store_si128(reinterpret_cast<__m128i*>(out + j), _mm_packs_epi32(s0, s1));
    }
    if (j + 4 <= width) {
        const int32_t* o = colOffsets + j;
        __m128i taps = _mm_setr_epi16(tapPair(src, o[0]), tapPair(src, o[1]), tapPair(src, o[2]),
                                      tapPair(src, o[3]), 0, 0, 0, 0);
        __m128i w0 = _mm_load_si128(reinterpret_cast<const __m128i*>(colWeights + 2 * j));
        __m128i s0 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(taps, zero), w0), 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packs_epi32(s0, s0));
        j += 4;
    }
    for (; j < width; ++j) {
        const uint8_t* tap = src + colOffsets[j];
        out[j] = body::h8u<Sse2Policy>(tap[0], tap[1], colWeights[2 * j], colWeights[2 * j + 1]);
    }
}

void primResizeLinearRowV8u_Sse2(uint8_t* dst, int32_t count, uint16_t weight, const int16_t* upper,
                                 const int16_t* lower) {
    const int32_t w = weight;
    // (16384 - w, w) in every 32-bit lane, low word first, to pair with (upper, lower).
    const __m128i wv = _mm_set1_epi32(int32_t((uint32_t(w) << 16) | uint32_t(body::kQ14One - w)));
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i u = _mm_load_si128(reinterpret_cast<const __m128i*>(upper + i));
        __m128i l = _mm_load_si128(reinterpret_cast<const __m128i*>(lower + i));
        __m128i a = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u, l), wv), 20);
        __m128i b = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(u, l), wv), 20);
        __m128i p = _mm_packs_epi32(a, b);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(p, p));
    }
    if (i + 4 <= count) {
        __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper + i));
        __m128i l = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lower + i));
        __m128i a = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u, l), wv), 20);
        __m128i p = _mm_packs_epi32(a, a);
        int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(p, p));
        std::memcpy(dst + i, &four, sizeof four);
        i += 4;
    }
    for (; i < count; ++i) {
        dst[i] = body::v8u<Sse2Policy>(upper[i], lower[i], w);
    }
}

void primResizeLinearRowH8uC4_Sse2(const uint8_t* src, int32_t width, const int32_t* colOffsets,
                                   const uint16_t* colWeights, int16_t* out) {
    body::linearH8uC4<Sse2Policy>(src, width, colOffsets, colWeights, out);
}

void primResizeLinearRowH8uC3_Sse2(const uint8_t* src, int32_t width, int32_t pixelStride,
                                   const int32_t* colOffsets, const uint16_t* colWeights,
                                   int16_t* out) {
    body::linearH8uC3<Sse2Policy>(src, width, pixelStride, colOffsets, colWeights, out);
}

void primResizeLinearRowV8uAC4_Sse2(uint8_t* dst, int32_t count, uint16_t weight,
                                    const int16_t* upper, const int16_t* lower) {
    body::linearV8uAC4<Sse2Policy>(dst, count, weight, upper, lower);
}

// ---- 16-bit ----

void primResizeLinearRowH16u_Sse2(const uint16_t* src, int32_t width, const int32_t* colOffsets,
                                  const uint16_t* colWeights, uint16_t* out) {
    body::linearH16u<Sse2Policy>(src, width, colOffsets, colWeights, out);
}

void primResizeLinearRowH16uC4_Sse2(const uint16_t* src, int32_t width, const int32_t* colOffsets,
                                    const uint16_t* colWeights, uint16_t* out) {
    for (int32_t j = 0; j < width; ++j) {
        const uint16_t* tap = src + colOffsets[j];
        for (int c = 0; c < 4; ++c) {
            int32_t v = blend16(tap[c], tap[4 + c], colWeights[2 * j], colWeights[2 * j + 1]);
            out[4 * j + c] = uint16_t(std::clamp(v, 0, 65535));
        }
    }
}

void primResizeLinearRowH16uC3_Sse2(const uint16_t* src, int32_t width, int32_t pixelStride,
                                    const int32_t* colOffsets, const uint16_t* colWeights,
                                    uint16_t* out) {
    body::linearH16uC3<Sse2Policy>(src, width, pixelStride, colOffsets, colWeights, out);
}

void primResizeLinearRowV16u_Sse2(uint16_t* dst, int32_t count, uint16_t weight,
                                  const uint16_t* upper, const uint16_t* lower) {
    body::linearV16u<Sse2Policy>(dst, count, weight, upper, lower);
}

void primResizeLinearRowV16uAC4_Sse2(uint16_t* dst, int32_t count, uint16_t weight,
                                     const uint16_t* upper, const uint16_t* lower) {
    body::linearV16uAC4<Sse2Policy>(dst, count, weight, upper, lower);
}

// ---- Float ----

void primResizeLinearRowH32f_Sse2(const float* src, int32_t width, const int32_t* colOffsets,
                                  const float* colFractions, float* out) {
    body::linearH32f<Sse2Policy>(src, width, colOffsets, colFractions, out);
}

void primResizeLinearRowH32fC4_Sse2(const float* src, int32_t width, const int32_t* colOffsets,
                                    const float* colFractions, float* out) {
    body::linearH32fC4<Sse2Policy>(src, width, colOffsets, colFractions, out);
}

void primResizeLinearRowH32fC3_Sse2(const float* src, int32_t width, int32_t pixelStride,
                                    const int32_t* colOffsets, const float* colFractions,
                                    float* out) {
    body::linearH32fC3<Sse2Policy>(src, width, pixelStride, colOffsets, colFractions, out);
}

void primResizeLinearRowV32f_Sse2(float* dst, int32_t count, float weight, const float* upper,
                                  const float* lower) {
    body::linearV32f<Sse2Policy>(dst, count, weight, upper, lower);
}

void primResizeLinearRowV32fAC4_Sse2(float* dst, int32_t count, float weight, const float* upper,
                                     const float* lower) {
    body::linearV32fAC4<Sse2Policy>(dst, count, weight, upper, lower);
}

// ---- Drivers ----

void primResizeLinear8uC1Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                   int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                   const int32_t* colOffsets, const void* rowWeights,
                                   const void* colWeights, void* rowBuffer1, void* rowBuffer2,
                                   int32_t, int32_t) {
    linearC1Rows<uint8_t, uint16_t, int16_t, uint16_t>(
        primResizeLinearRowH8u_Sse2, primResizeLinearRowV8u_Sse2, src, dst, srcStep, dstStep,
        dstWidth, dstHeight, rowOffsets, colOffsets, rowWeights, colWeights, rowBuffer1,
        rowBuffer2);
}

void primResizeLinear16uC1Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                    int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                    const int32_t* colOffsets, const void* rowWeights,
                                    const void* colWeights, void* rowBuffer1, void* rowBuffer2,
                                    int32_t, int32_t) {
    linearC1Rows<uint16_t, uint16_t, uint16_t, uint16_t>(
        primResizeLinearRowH16u_Sse2, primResizeLinearRowV16u_Sse2, src, dst, srcStep, dstStep,
        dstWidth, dstHeight, rowOffsets, colOffsets, rowWeights, colWeights, rowBuffer1,
        rowBuffer2);
}

void primResizeLinear32fC1Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                    int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                    const int32_t* colOffsets, const void* rowWeights,
                                    const void* colWeights, void* rowBuffer1, void* rowBuffer2,
                                    int32_t, int32_t) {
    linearC1Rows<float, float, float, float>(primResizeLinearRowH32f_Sse2,
                                             primResizeLinearRowV32f_Sse2, src, dst, srcStep,
                                             dstStep, dstWidth, dstHeight, rowOffsets, colOffsets,
                                             rowWeights, colWeights, rowBuffer1, rowBuffer2);
}

void primResizeLinear8uC3Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                   int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                   const int32_t* colOffsets, const void* rowWeights,
                                   const void* colWeights, void* rowBuffer1, void* rowBuffer2,
                                   int32_t pixelStride, int32_t channels) {
    linearC3Rows<uint8_t, uint16_t, int16_t, uint16_t>(
        primResizeLinearRowH8uC3_Sse2, primResizeLinearRowH8uC4_Sse2, primResizeLinearRowV8u_Sse2,
        primResizeLinearRowV8uAC4_Sse2, src, dst, srcStep, dstStep, dstWidth, dstHeight, rowOffsets,
        colOffsets, rowWeights, colWeights, rowBuffer1, rowBuffer2, pixelStride, channels);
}

void primResizeLinear16uC3Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                    int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                    const int32_t* colOffsets, const void* rowWeights,
                                    const void* colWeights, void* rowBuffer1, void* rowBuffer2,
                                    int32_t pixelStride, int32_t channels) {
    linearC3Rows<uint16_t, uint16_t, uint16_t, uint16_t>(
        primResizeLinearRowH16uC3_Sse2, primResizeLinearRowH16uC4_Sse2,
        primResizeLinearRowV16u_Sse2, primResizeLinearRowV16uAC4_Sse2, src, dst, srcStep, dstStep,
        dstWidth, dstHeight, rowOffsets, colOffsets, rowWeights, colWeights, rowBuffer1, rowBuffer2,
        pixelStride, channels);
}

void primResizeLinear32fC3Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                    int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                    const int32_t* colOffsets, const void* rowWeights,
                                    const void* colWeights, void* rowBuffer1, void* rowBuffer2,
                                    int32_t pixelStride, int32_t channels) {
    linearC3Rows<float, float, float, float>(
        primResizeLinearRowH32fC3_Sse2, primResizeLinearRowH32fC4_Sse2,
        primResizeLinearRowV32f_Sse2, primResizeLinearRowV32fAC4_Sse2, src, dst, srcStep, dstStep,
        dstWidth, dstHeight, rowOffsets, colOffsets, rowWeights, colWeights, rowBuffer1, rowBuffer2,
        pixelStride, channels);
}
