// MMX bodies of the SSE build of the resize family: the 8-bit and 16-bit linear kernels on 64-bit
// registers (one multiply-add per pair of taps, the 16-bit ones on halves), and the integer
// stores of the cubic vertical values that the SSE unit computes. Every kernel leaves with emms.
#include "picture/x86/resize_sse_mmx.h"

#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "picture/x86/resize_float_sse.h"

namespace {

constexpr int32_t kQ14One = 16384;

inline __m64 load8(const void* p) {
    __m64 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store8(void* p, __m64 v) {
    std::memcpy(p, &v, sizeof v);
}

// The first three words of v, through a general register (no store of a partial register).
template <typename Word> inline void store3(Word* to, __m64 v) {
    const uint64_t words = uint64_t(_mm_cvtm64_si64(v));
    const uint32_t low = uint32_t(words);
    const uint16_t high = uint16_t(words >> 32);
    std::memcpy(to, &low, sizeof low);
    std::memcpy(to + 2, &high, sizeof high);
}

inline int16_t tapPair(const uint8_t* src, int32_t offset) {
    uint16_t v;
    std::memcpy(&v, src + offset, sizeof v);
    return int16_t(v);
}

// Bytes of a pixel's first three or four channels in the low bytes of a register, assembled in
// a general register (never read past the pixel's last channel).
template <int N> inline __m64 pixelBytes(const uint8_t* p) {
    uint32_t v;
    if constexpr (N == 4) {
        std::memcpy(&v, p, sizeof v);
    } else {
        uint16_t two;
        std::memcpy(&two, p, sizeof two);
        v = uint32_t(two) | uint32_t(p[2]) << 16;
    }
    return _mm_cvtsi32_si64(int32_t(v));
}

// The four channels' (left x wl + right x wr) >> 8 of one pixel whose (left, right) byte pairs
// are interleaved in `pairs`, as words.
inline __m64 blendPixel(__m64 pairs, __m64 weights) {
    const __m64 zero = _mm_setzero_si64();
    const __m64 lo = _mm_srai_pi32(_mm_madd_pi16(_mm_unpacklo_pi8(pairs, zero), weights), 8);
    const __m64 hi = _mm_srai_pi32(_mm_madd_pi16(_mm_unpackhi_pi8(pairs, zero), weights), 8);
    return _mm_packs_pi32(lo, hi);
}

inline __m64 weightPair(const uint16_t* colWeights, int32_t j) {
    uint32_t w;
    std::memcpy(&w, colWeights + 2 * j, sizeof w);
    return _mm_set1_pi32(int32_t(w));
}

// (upper x (16384 - w) + lower x w) >> 20 of four values, saturated to bytes in the low four.
inline __m64 blendRows(const int16_t* upper, const int16_t* lower, __m64 wv) {
    const __m64 u = load8(upper), l = load8(lower);
    const __m64 a = _mm_srai_pi32(_mm_madd_pi16(_mm_unpacklo_pi16(u, l), wv), 20);
    const __m64 b = _mm_srai_pi32(_mm_madd_pi16(_mm_unpackhi_pi16(u, l), wv), 20);
    const __m64 p = _mm_packs_pi32(a, b);
    return _mm_packs_pu16(p, p);
}

inline __m64 rowWeights(uint16_t weight) {
    const int32_t w = weight;
    return _mm_set1_pi32(int32_t((uint32_t(w) << 16) | uint32_t(kQ14One - w)));
}

// The 16-bit blend on halves of two (p, q) word pairs in pq (p0 q0 p1 q1) against their weight
// pairs ab (a0 b0 a1 b1): (((p >> 1) a + (q >> 1) b) >> 13) + (((p & 1) a + (q & 1) b) >> 14), as
// two dwords; every factor fits a signed 16-bit multiply.
inline __m64 blendHalves(__m64 pq, __m64 ab) {
    const __m64 high = _mm_srai_pi32(_mm_madd_pi16(_mm_srli_pi16(pq, 1), ab), 13);
    const __m64 low = _mm_srai_pi32(_mm_madd_pi16(_mm_and_si64(pq, _mm_set1_pi16(1)), ab), 14);
    return _mm_add_pi32(high, low);
}

// The low 16 bits of four dwords as words, through the signed pack.
inline __m64 lowWords(__m64 d01, __m64 d23) {
    const __m64 mask = _mm_set1_pi32(0xFFFF), bias = _mm_set1_pi32(32768);
    const __m64 w = _mm_packs_pi32(_mm_sub_pi32(_mm_and_si64(d01, mask), bias),
                                   _mm_sub_pi32(_mm_and_si64(d23, mask), bias));
    return _mm_xor_si64(w, _mm_set1_pi16(int16_t(-32768)));
}

// The first three or four 16-bit elements of a pixel (never read past the pixel's last one).
template <int N> inline __m64 pixelWords(const uint16_t* p) {
    if constexpr (N == 4) {
        return load8(p);
    } else {
        uint32_t two;
        std::memcpy(&two, p, sizeof two);
        return _mm_set_pi32(int32_t(p[2]), int32_t(two));
    }
}

// The four channels' blends of one pixel's left and right elements with one weight pair.
inline __m64 blendPixel16(__m64 left, __m64 right, __m64 ab) {
    return lowWords(blendHalves(_mm_unpacklo_pi16(left, right), ab),
                    blendHalves(_mm_unpackhi_pi16(left, right), ab));
}

// Four cubic vertical values (bias added) rounded by the current mode and saturated, as two
// pairs of 32-bit lanes.
template <typename Sample> inline void rounded(__m128 v, __m64* lo, __m64* hi) {
    const __m128 top = _mm_set1_ps(std::is_same_v<Sample, uint8_t> ? 255.0f : 65535.0f);
    const __m128 c = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), top);
    *lo = _mm_cvtps_pi32(c);
    *hi = _mm_cvtps_pi32(_mm_movehl_ps(c, c));
}

// Four values as samples: bytes through the signed and unsigned word packs, 16-bit values
// moved into the signed range for the pack and back.
template <typename Sample> inline void store4(Sample* dst, __m64 lo, __m64 hi) {
    if constexpr (std::is_same_v<Sample, uint8_t>) {
        const __m64 w = _mm_packs_pi32(lo, hi);
        const int32_t four = _mm_cvtsi64_si32(_mm_packs_pu16(w, w));
        std::memcpy(dst, &four, sizeof four);
    } else {
        const __m64 bias = _mm_set1_pi32(32768);
        const __m64 w = _mm_packs_pi32(_mm_sub_pi32(lo, bias), _mm_sub_pi32(hi, bias));
        store8(dst, _mm_xor_si64(w, _mm_set1_pi16(int16_t(-32768))));
    }
}

template <typename Sample>
int32_t cubicV(Sample* dst, int32_t count, float t, const float* r0, const float* r1,
               const float* r2, const float* r3) {
    const resizesse::QuadWeights w(_mm_set1_ps(t));
    const int32_t quad = count & ~3;
    for (int32_t i = 0; i < quad; i += 4) {
        __m64 lo, hi;
        rounded<Sample>(resizesse::quadRows(w, r0 + i, r1 + i, r2 + i, r3 + i), &lo, &hi);
        store4(dst + i, lo, hi);
    }
    _mm_empty();
    return quad;
}

template <typename Sample>
int32_t cubicVAC4(Sample* dst, int32_t count, float t, const float* r0, const float* r1,
                  const float* r2, const float* r3) {
    const resizesse::QuadWeights w(_mm_set1_ps(t));
    const int32_t quad = int32_t((3 * int64_t(count)) & ~int64_t(3));
    for (int32_t v = 0; v < quad; v += 4) {
        __m64 lo, hi;
        rounded<Sample>(resizesse::quadRows(w, r0 + v, r1 + v, r2 + v, r3 + v), &lo, &hi);
        Sample four[4];
        store4(four, lo, hi);
        resizesse::scatterAC4(dst, v, four);
    }
    _mm_empty();
    return quad;
}

} // namespace

int32_t primResizeLinearRowH8uPart_Mmx(const uint8_t* src, int32_t width, const int32_t* colOffsets,
                                       const uint16_t* colWeights, int16_t* out) {
    const __m64 zero = _mm_setzero_si64();
    int32_t j = 0;
    for (; j + 4 <= width; j += 4) {
        const int32_t* o = colOffsets + j;
        const __m64 taps = _mm_setr_pi16(tapPair(src, o[0]), tapPair(src, o[1]), tapPair(src, o[2]),
                                         tapPair(src, o[3]));
        const __m64 s0 = _mm_srai_pi32(
            _mm_madd_pi16(_mm_unpacklo_pi8(taps, zero), load8(colWeights + 2 * j)), 8);
        const __m64 s1 = _mm_srai_pi32(
            _mm_madd_pi16(_mm_unpackhi_pi8(taps, zero), load8(colWeights + 2 * j + 4)), 8);
        store8(out + j, _mm_packs_pi32(s0, s1));
    }
    _mm_empty();
    return j;
}

int32_t primResizeLinearRowH8uC3Part_Mmx(const uint8_t* src, int32_t width, int32_t pixelStride,
                                         const int32_t* colOffsets, const uint16_t* colWeights,
                                         int16_t* out) {
    int32_t j = 0;
    // A pixel a step; its three values are stored as three words.
    for (; j < width; ++j) {
        const uint8_t* tap = src + colOffsets[j];
        const __m64 pairs = _mm_unpacklo_pi8(pixelBytes<3>(tap), pixelBytes<3>(tap + pixelStride));
        store3(out + 3 * std::ptrdiff_t(j), blendPixel(pairs, weightPair(colWeights, j)));
    }
    _mm_empty();
    return j;
}

int32_t primResizeLinearRowH8uC4Part_Mmx(const uint8_t* src, int32_t width,
                                         const int32_t* colOffsets, const uint16_t* colWeights,
                                         int16_t* out) {
    int32_t j = 0;
    for (; j < width; ++j) {
        const uint8_t* tap = src + colOffsets[j];
        const __m64 pairs = _mm_unpacklo_pi8(pixelBytes<4>(tap), pixelBytes<4>(tap + 4));
        store8(out + 4 * std::ptrdiff_t(j), blendPixel(pairs, weightPair(colWeights, j)));
    }
    _mm_empty();
    return j;
}

int32_t primResizeLinearRowV8uPart_Mmx(uint8_t* dst, int32_t count, uint16_t weight,
                                       const int16_t* upper, const int16_t* lower) {
    const __m64 wv = rowWeights(weight);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const int32_t four = _mm_cvtsi64_si32(blendRows(upper + i, lower + i, wv));
        std::memcpy(dst + i, &four, sizeof four);
    }
    _mm_empty();
    return i;
}

int32_t primResizeLinearRowV8uAC4Part_Mmx(uint8_t* dst, int32_t count, uint16_t weight,
                                          const int16_t* upper, const int16_t* lower) {
    const __m64 wv = rowWeights(weight);
    int32_t p = 0;
    // A pixel a step: its three values (and the next pixel's first, read but not stored) into
    // the pixel's first three bytes; the last pixel is left to the scalar form.
    for (; p + 1 < count; ++p) {
        const int32_t four = _mm_cvtsi64_si32(blendRows(upper + 3 * p, lower + 3 * p, wv));
        std::memcpy(dst + 4 * std::ptrdiff_t(p), &four, 3);
    }
    _mm_empty();
    return p;
}

int32_t primResizeLinearRowH16uPart_Mmx(const uint16_t* src, int32_t width,
                                        const int32_t* colOffsets, const uint16_t* colWeights,
                                        uint16_t* out) {
    auto taps = [&](int32_t j) {
        uint32_t pq;
        std::memcpy(&pq, src + colOffsets[j], sizeof pq);
        return int32_t(pq);
    };
    int32_t j = 0;
    for (; j + 4 <= width; j += 4) {
        const __m64 d01 =
            blendHalves(_mm_set_pi32(taps(j + 1), taps(j)), load8(colWeights + 2 * j));
        const __m64 d23 =
            blendHalves(_mm_set_pi32(taps(j + 3), taps(j + 2)), load8(colWeights + 2 * j + 4));
        store8(out + j, lowWords(d01, d23));
    }
    _mm_empty();
    return j;
}

int32_t primResizeLinearRowH16uC3Part_Mmx(const uint16_t* src, int32_t width, int32_t pixelStride,
                                          const int32_t* colOffsets, const uint16_t* colWeights,
                                          uint16_t* out) {
    int32_t j = 0;
    for (; j < width; ++j) {
        const uint16_t* tap = src + colOffsets[j];
        store3(out + 3 * std::ptrdiff_t(j),
               blendPixel16(pixelWords<3>(tap), pixelWords<3>(tap + pixelStride),
                            weightPair(colWeights, j)));
    }
    _mm_empty();
    return j;
}

int32_t primResizeLinearRowH16uC4Part_Mmx(const uint16_t* src, int32_t width,
                                          const int32_t* colOffsets, const uint16_t* colWeights,
                                          uint16_t* out) {
    int32_t j = 0;
    for (; j < width; ++j) {
        const uint16_t* tap = src + colOffsets[j];
        store8(out + 4 * std::ptrdiff_t(j),
               blendPixel16(pixelWords<4>(tap), pixelWords<4>(tap + 4), weightPair(colWeights, j)));
    }
    _mm_empty();
    return j;
}

int32_t primResizeLinearRowV16uPart_Mmx(uint16_t* dst, int32_t count, uint16_t weight,
                                        const uint16_t* upper, const uint16_t* lower) {
    const __m64 ab = rowWeights(weight);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        store8(dst + i, blendPixel16(load8(upper + i), load8(lower + i), ab));
    }
    _mm_empty();
    return i;
}

int32_t primResizeLinearRowV16uAC4Part_Mmx(uint16_t* dst, int32_t count, uint16_t weight,
                                           const uint16_t* upper, const uint16_t* lower) {
    const __m64 ab = rowWeights(weight);
    int32_t p = 0;
    // A pixel a step, as the 8-bit kernel; the last pixel is left to the scalar form.
    for (; p + 1 < count; ++p) {
        const __m64 v = blendPixel16(load8(upper + 3 * p), load8(lower + 3 * p), ab);
        uint16_t four[4];
        store8(four, v);
        std::memcpy(dst + 4 * std::ptrdiff_t(p), four, 3 * sizeof(uint16_t));
    }
    _mm_empty();
    return p;
}

int32_t primResizeCubicRowV8uPart_Mmx(uint8_t* dst, int32_t count, float t, const float* row1,
                                      const float* row2, const float* row3, const float* row4) {
    return cubicV(dst, count, t, row1, row2, row3, row4);
}

int32_t primResizeCubicRowV16uPart_Mmx(uint16_t* dst, int32_t count, float t, const float* row1,
                                       const float* row2, const float* row3, const float* row4) {
    return cubicV(dst, count, t, row1, row2, row3, row4);
}

int32_t primResizeCubicRowV8uAC4Part_Mmx(uint8_t* dst, int32_t count, float t, const float* row1,
                                         const float* row2, const float* row3, const float* row4) {
    return cubicVAC4(dst, count, t, row1, row2, row3, row4);
}

int32_t primResizeCubicRowV16uAC4Part_Mmx(uint16_t* dst, int32_t count, float t, const float* row1,
                                          const float* row2, const float* row3, const float* row4) {
    return cubicVAC4(dst, count, t, row1, row2, row3, row4);
}
