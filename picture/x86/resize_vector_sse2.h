// SSE2 bodies of the resize row kernels, shared by the SSE2 and SSE3 builds (each file compiles
// its own copy: everything here has internal linkage): the 8-bit linear kernels of planes and
// three-channel bitmaps in 16-bit integer arithmetic, and the integer stores of the four-wide
// cubic vertical values. Each body does the first part of a row with the scalar form's results
// and returns how many values or pixels it wrote. Sse2Vec gathers them, with the float bodies of
// resize_float_sse.h, as the vector bodies a resize build policy names (resize_body.h).
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "picture/x86/resize_float_sse.h"

namespace {
namespace resizesse2 {

constexpr int32_t kQ14One = 16384;

// ---- Linear, 8-bit ----

// Left and right tap of one column as one 16-bit word (left in the low byte).
inline int16_t tapPair(const uint8_t* src, int32_t offset) {
    uint16_t v;
    std::memcpy(&v, src + offset, sizeof v);
    return int16_t(v);
}

// (left x wl + right x wr) >> 8, eight columns a step, then four: one multiply-add per tap pair.
// The column weights and the output row must be 16-byte aligned.
inline int32_t linearH8u(const uint8_t* src, int32_t width, const int32_t* colOffsets,
                         const uint16_t* colWeights, int16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    int32_t j = 0;
    for (; j + 8 <= width; j += 8) {
        const int32_t* o = colOffsets + j;
        const __m128i taps = _mm_setr_epi16(
            tapPair(src, o[0]), tapPair(src, o[1]), tapPair(src, o[2]), tapPair(src, o[3]),
            tapPair(src, o[4]), tapPair(src, o[5]), tapPair(src, o[6]), tapPair(src, o[7]));
        const __m128i w0 = _mm_load_si128(reinterpret_cast<const __m128i*>(colWeights + 2 * j));
        const __m128i w1 = _mm_load_si128(reinterpret_cast<const __m128i*>(colWeights + 2 * j + 8));
        const __m128i s0 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(taps, zero), w0), 8);
        const __m128i s1 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(taps, zero), w1), 8);
        _mm_store_si128(reinterpret_cast<__m128i*>(out + j), _mm_packs_epi32(s0, s1));
    }
    if (j + 4 <= width) {
        const int32_t* o = colOffsets + j;
        const __m128i taps = _mm_setr_epi16(tapPair(src, o[0]), tapPair(src, o[1]),
                                            tapPair(src, o[2]), tapPair(src, o[3]), 0, 0, 0, 0);
        const __m128i w0 = _mm_load_si128(reinterpret_cast<const __m128i*>(colWeights + 2 * j));
        const __m128i s0 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(taps, zero), w0), 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packs_epi32(s0, s0));
        j += 4;
    }
    return j;
}

// (upper x (16384 - w) + lower x w) >> 20, saturated to bytes: eight values a step, then four.
// Both rows must be 16-byte aligned.
inline int32_t linearV8u(uint8_t* dst, int32_t count, uint16_t weight, const int16_t* upper,
                         const int16_t* lower) {
    const int32_t w = weight;
    // (16384 - w, w) in every 32-bit lane, low word first, to pair with (upper, lower).
    const __m128i wv = _mm_set1_epi32(int32_t((uint32_t(w) << 16) | uint32_t(kQ14One - w)));
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i u = _mm_load_si128(reinterpret_cast<const __m128i*>(upper + i));
        const __m128i l = _mm_load_si128(reinterpret_cast<const __m128i*>(lower + i));
        const __m128i a = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u, l), wv), 20);
        const __m128i b = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(u, l), wv), 20);
        const __m128i p = _mm_packs_epi32(a, b);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(p, p));
    }
    if (i + 4 <= count) {
        const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper + i));
        const __m128i l = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lower + i));
        const __m128i a = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u, l), wv), 20);
        const __m128i p = _mm_packs_epi32(a, a);
        const int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(p, p));
        std::memcpy(dst + i, &four, sizeof four);
        i += 4;
    }
    return i;
}

// The three bytes of one pixel in the low bytes of a 64-bit value, the next three after them.
inline uint64_t pixelBytes(const uint8_t* p) {
    uint16_t two;
    std::memcpy(&two, p, sizeof two);
    return uint64_t(two) | uint64_t(p[2]) << 16;
}

// Three channels of pixels `s` bytes apart, two output pixels a step: each channel's
// (left, right) byte pair against the column's weight pair in one multiply-add.
inline int32_t linearH8uC3(const uint8_t* src, int32_t width, int32_t s, const int32_t* colOffsets,
                           const uint16_t* colWeights, int16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    int32_t j = 0;
    for (; j + 2 <= width; j += 2) {
        const uint8_t* a = src + colOffsets[j];
        const uint8_t* b = src + colOffsets[j + 1];
        const __m128i left = _mm_cvtsi64_si128(int64_t(pixelBytes(a) | pixelBytes(b) << 24));
        const __m128i right =
            _mm_cvtsi64_si128(int64_t(pixelBytes(a + s) | pixelBytes(b + s) << 24));
        // Channel slots A0 A1 A2 B0 | B1 B2 - - as (left, right) word pairs.
        const __m128i pairs = _mm_unpacklo_epi8(left, right);
        uint32_t wa, wb;
        std::memcpy(&wa, colWeights + 2 * j, sizeof wa);
        std::memcpy(&wb, colWeights + 2 * j + 2, sizeof wb);
        const __m128i w0 = _mm_setr_epi32(int32_t(wa), int32_t(wa), int32_t(wa), int32_t(wb));
        const __m128i w1 = _mm_setr_epi32(int32_t(wb), int32_t(wb), 0, 0);
        const __m128i s0 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(pairs, zero), w0), 8);
        const __m128i s1 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(pairs, zero), w1), 8);
        const __m128i six = _mm_packs_epi32(s0, s1);
        int16_t* to = out + 3 * std::ptrdiff_t(j);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), six);
        const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(six, 8));
        std::memcpy(to + 4, &last, sizeof last);
    }
    return j;
}

// ---- Cubic vertical stores ----

// Four vertical values (bias added) rounded by the current mode and saturated, as 32-bit lanes.
// Clamped first, so the rounding conversion stays in range.
template <typename Sample> inline __m128i rounded(__m128 v) {
    const __m128 hi = _mm_set1_ps(std::is_same_v<Sample, uint8_t> ? 255.0f : 65535.0f);
    return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), hi));
}

template <typename Sample> inline void store4(Sample* dst, __m128i n) {
    if constexpr (std::is_same_v<Sample, uint8_t>) {
        const __m128i p = _mm_packs_epi32(n, n);
        const int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(p, p));
        std::memcpy(dst, &four, sizeof four);
    } else {
        // SSE2 has no unsigned 32-to-16 pack: shift into the signed range, pack, shift back.
        const __m128i p = _mm_packs_epi32(_mm_sub_epi32(n, _mm_set1_epi32(32768)), n);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst),
                         _mm_xor_si128(p, _mm_set1_epi16(int16_t(-32768))));
    }
}

// Flat rows: the first count & ~3 values.
template <typename Sample>
int32_t cubicV(Sample* dst, int32_t count, float t, const float* r0, const float* r1,
               const float* r2, const float* r3) {
    if constexpr (std::is_same_v<Sample, float>) {
        return resizesse::cubicV32f(dst, count, t, r0, r1, r2, r3);
    } else {
        const resizesse::QuadWeights w(_mm_set1_ps(t));
        const int32_t quad = count & ~3;
        for (int32_t i = 0; i < quad; i += 4) {
            store4(dst + i,
                   rounded<Sample>(resizesse::quadRows(w, r0 + i, r1 + i, r2 + i, r3 + i)));
        }
        return quad;
    }
}

// Three values per pixel into four-element pixels: the first (3 count) & ~3 values, value v into
// element v % 3 of pixel v / 3.
template <typename Sample>
int32_t cubicVAC4(Sample* dst, int32_t count, float t, const float* r0, const float* r1,
                  const float* r2, const float* r3) {
    const resizesse::QuadWeights w(_mm_set1_ps(t));
    const int32_t quad = int32_t((3 * int64_t(count)) & ~int64_t(3));
    for (int32_t v = 0; v < quad; v += 4) {
        alignas(16) int32_t n[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(n),
                        rounded<Sample>(resizesse::quadRows(w, r0 + v, r1 + v, r2 + v, r3 + v)));
        const Sample four[4] = {Sample(n[0]), Sample(n[1]), Sample(n[2]), Sample(n[3])};
        resizesse::scatterAC4(dst, v, four);
    }
    return quad;
}

} // namespace resizesse2

// The vector bodies of the SSE2 and SSE3 builds.
struct Sse2Vec : resizesse::FloatVec {
    template <typename Sample>
    static int32_t cubicV(Sample* dst, int32_t count, float t, const float* r0, const float* r1,
                          const float* r2, const float* r3) {
        return resizesse2::cubicV(dst, count, t, r0, r1, r2, r3);
    }
    template <typename Sample>
    static int32_t cubicVAC4(Sample* dst, int32_t count, float t, const float* r0, const float* r1,
                             const float* r2, const float* r3) {
        return resizesse2::cubicVAC4(dst, count, t, r0, r1, r2, r3);
    }
    static int32_t linearH8u(const uint8_t* src, int32_t width, const int32_t* colOffsets,
                             const uint16_t* colWeights, int16_t* out) {
        return resizesse2::linearH8u(src, width, colOffsets, colWeights, out);
    }
    static int32_t linearV8u(uint8_t* dst, int32_t count, uint16_t weight, const int16_t* upper,
                             const int16_t* lower) {
        return resizesse2::linearV8u(dst, count, weight, upper, lower);
    }
    static int32_t linearH8uC3(const uint8_t* src, int32_t width, int32_t s,
                               const int32_t* colOffsets, const uint16_t* colWeights,
                               int16_t* out) {
        return resizesse2::linearH8uC3(src, width, s, colOffsets, colWeights, out);
    }
};

} // namespace
