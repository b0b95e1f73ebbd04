// The SSE2 build of the RGB to YUV 4:2:0 pair kernel and the drivers behind both entries, which
// run the MMX pair kernels (rgb_yuv_mmx.cpp).
//
// A group of four blocks is 8 pixels (24 bytes) of each row. The pixels are spread into the
// 32-bit lanes of two vectors (r | g << 8 | b << 16 per lane) from two overlapping 16-byte loads
// at bytes 0 and 8 of the group, so a group reads exactly its own 24 bytes. The luma sums are one
// multiply-add of the (r, g) word pair and one of b per lane; the block sums come from packing
// the row-summed lanes to words and a multiply-add with ones. The chroma products use the high
// half of a signed 16-bit multiply, which is the floor of the product over 2^16. Single blocks
// after the groups load their 6 bytes per row through a scalar copy, never past the last pixel.
// No MMX register is touched here; the MMX pair kernels leave with emms.
#include <emmintrin.h>

#include <cstring>

#include "picture/rgb_yuv.h"

namespace {

constexpr int32_t kWr = 9798;
constexpr int32_t kWg = 19235;
constexpr int32_t kWb = 3736;
constexpr int16_t kVScale = 28737;
constexpr int16_t kUScale = 16121;

// Keeps the three pixel bytes of lane k of v.
inline __m128i lane(__m128i v, int k) {
    const __m128i masks[4] = {_mm_setr_epi32(0xFFFFFF, 0, 0, 0), _mm_setr_epi32(0, 0xFFFFFF, 0, 0),
                              _mm_setr_epi32(0, 0, 0xFFFFFF, 0), _mm_setr_epi32(0, 0, 0, 0xFFFFFF)};
    return _mm_and_si128(v, masks[k]);
}

// Pixels 0..3 of a group (bytes 0..11): pixel k starts at byte 3k, lane k at byte 4k.
inline __m128i gatherLow(const uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_or_si128(_mm_or_si128(lane(v, 0), lane(_mm_slli_si128(v, 1), 1)),
                        _mm_or_si128(lane(_mm_slli_si128(v, 2), 2), lane(_mm_slli_si128(v, 3), 3)));
}

// Pixels 4..7 of a group from its bytes 8..23: pixel 4 + k starts at byte 4 + 3k of the load.
inline __m128i gatherHigh(const uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    return _mm_or_si128(_mm_or_si128(lane(_mm_srli_si128(v, 4), 0), lane(_mm_srli_si128(v, 3), 1)),
                        _mm_or_si128(lane(_mm_srli_si128(v, 2), 2), lane(_mm_srli_si128(v, 1), 3)));
}

// The two pixels of one block row (6 bytes) in lanes 0 and 1.
inline __m128i gatherPair(const uint8_t* p) {
    long long bytes = 0;
    std::memcpy(&bytes, p, 6);
    const __m128i v = _mm_cvtsi64_si128(bytes);
    return _mm_or_si128(lane(v, 0), lane(_mm_slli_si128(v, 1), 1));
}

// Per lane: L (twice the luma), r and b.
struct Quad {
    __m128i l, r, b;
};

template <bool InGroup> inline Quad quad(__m128i x) {
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i r = _mm_and_si128(x, low);
    const __m128i rg =
        _mm_or_si128(r, _mm_and_si128(_mm_slli_epi32(x, 8), _mm_set1_epi32(0xFF0000)));
    const __m128i b = _mm_srli_epi32(x, 16);
    const __m128i prg = _mm_madd_epi16(rg, _mm_set1_epi32((kWg << 16) | kWr));
    const __m128i pb = _mm_madd_epi16(b, _mm_set1_epi32(kWb));
    const __m128i l = InGroup ? _mm_add_epi32(_mm_srai_epi32(prg, 14), _mm_srai_epi32(pb, 14))
                              : _mm_srai_epi32(_mm_add_epi32(prg, pb), 14);
    return {l, r, b};
}

// Sums of neighbouring lanes of lo then hi: the block sums of up to four blocks.
inline __m128i blockSums(__m128i lo, __m128i hi) {
    return _mm_madd_epi16(_mm_packs_epi32(lo, hi), _mm_set1_epi16(1));
}

// Bytes 0..3 V and 4..7 U of the blocks whose pixels are in lo (and hi) of both rows.
inline __m128i chroma(const Quad& lo0, const Quad& hi0, const Quad& lo1, const Quad& hi1) {
    const __m128i sr = blockSums(_mm_add_epi32(lo0.r, lo1.r), _mm_add_epi32(hi0.r, hi1.r));
    const __m128i sb = blockSums(_mm_add_epi32(lo0.b, lo1.b), _mm_add_epi32(hi0.b, hi1.b));
    const __m128i sl =
        _mm_srai_epi32(blockSums(_mm_add_epi32(lo0.l, lo1.l), _mm_add_epi32(hi0.l, hi1.l)), 2);
    const __m128i d = _mm_packs_epi32(_mm_sub_epi32(_mm_srai_epi32(sr, 1), sl),
                                      _mm_sub_epi32(_mm_srai_epi32(sb, 1), sl));
    const __m128i scale =
        _mm_setr_epi16(kVScale, kVScale, kVScale, kVScale, kUScale, kUScale, kUScale, kUScale);
    const __m128i c = _mm_add_epi16(_mm_mulhi_epi16(d, scale), _mm_set1_epi16(128));
    return _mm_packus_epi16(c, c);
}

// Y bytes of the lanes of lo then hi in the low 8 bytes.
inline __m128i lumaBytes(const Quad& lo, const Quad& hi) {
    const __m128i y = _mm_packs_epi32(_mm_srai_epi32(lo.l, 1), _mm_srai_epi32(hi.l, 1));
    return _mm_packus_epi16(y, y);
}

inline void store4(uint8_t* p, __m128i v) {
    const int32_t word = _mm_cvtsi128_si32(v);
    std::memcpy(p, &word, 4);
}

// One group of four blocks at the rows' starts.
struct GroupOut {
    __m128i y0, y1, c; // Y bytes 0..7 of each row; V bytes 0..3 and U bytes 4..7
};

inline GroupOut group(const uint8_t* s0, const uint8_t* s1) {
    const Quad lo0 = quad<true>(gatherLow(s0)), hi0 = quad<true>(gatherHigh(s0));
    const Quad lo1 = quad<true>(gatherLow(s1)), hi1 = quad<true>(gatherHigh(s1));
    return {lumaBytes(lo0, hi0), lumaBytes(lo1, hi1), chroma(lo0, hi0, lo1, hi1)};
}

inline void storeGroup(const GroupOut& g, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y0), g.y0);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y1), g.y1);
    store4(v, g.c);
    store4(u, _mm_srli_si128(g.c, 4));
}

// One block after the groups.
inline void single(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* u,
                   uint8_t* v) {
    const Quad none{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    const Quad q0 = quad<false>(gatherPair(s0)), q1 = quad<false>(gatherPair(s1));
    const __m128i c = chroma(q0, none, q1, none);
    const int32_t l0 = _mm_cvtsi128_si32(lumaBytes(q0, none));
    const int32_t l1 = _mm_cvtsi128_si32(lumaBytes(q1, none));
    std::memcpy(y0, &l0, 2);
    std::memcpy(y1, &l1, 2);
    *v = uint8_t(_mm_cvtsi128_si32(c));
    *u = uint8_t(_mm_cvtsi128_si32(_mm_srli_si128(c, 4)));
}

// Four blocks per step, then the rest one at a time.
inline void pairByFour(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* u,
                       uint8_t* v, int32_t blocks) {
    int32_t j = 0;
    for (; j + 4 <= blocks; j += 4) {
        storeGroup(group(s0 + 6 * j, s1 + 6 * j), y0 + 2 * j, y1 + 2 * j, u + j, v + j);
    }
    for (; j < blocks; ++j) {
        single(s0 + 6 * j, s1 + 6 * j, y0 + 2 * j, y1 + 2 * j, u + j, v + j);
    }
}

} // namespace

void primRgbToYuv420Pair_Sse2(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                              uint8_t* u, uint8_t* v, int32_t blocks) {
    int32_t j = 0;
    // Eight blocks per step: two groups, 16 Y bytes per row and 8 U and 8 V bytes per store.
    for (; j + 8 <= blocks; j += 8) {
        const GroupOut a = group(src0 + 6 * j, src1 + 6 * j);
        const GroupOut b = group(src0 + 6 * j + 24, src1 + 6 * j + 24);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + 2 * j), _mm_unpacklo_epi64(a.y0, b.y0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + 2 * j), _mm_unpacklo_epi64(a.y1, b.y1));
        const __m128i vu = _mm_unpacklo_epi32(a.c, b.c); // V of a, V of b, U of a, U of b
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + j), vu);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + j), _mm_srli_si128(vu, 8));
    }
    pairByFour(src0 + 6 * j, src1 + 6 * j, y0 + 2 * j, y1 + 2 * j, u + j, v + j, blocks - j);
}

namespace {

void rows(PrimRgbToYuv420PairFn* pair, const uint8_t* src, uint8_t* y, uint8_t* u, uint8_t* v,
          int32_t width, int32_t height, int32_t srcStep, int32_t yStep, int32_t uStep,
          int32_t vStep) {
    primRgbToYuv420Pairs(pair, src, y, u, v, width, height, srcStep, yStep, uStep, vStep);
    // Orders the kernel's stores before the tails' (the kernel's design allows streaming
    // stores).
    _mm_sfence();
    primRgbToYuv420Tails(src, y, u, v, width, height, srcStep, yStep, uStep, vStep);
}

} // namespace

void primRgbToYuv420Rows_Mmx(const uint8_t* src, uint8_t* y, uint8_t* u, uint8_t* v, int32_t width,
                             int32_t height, int32_t srcStep, int32_t yStep, int32_t uStep,
                             int32_t vStep) {
    rows(primRgbToYuv420Pair_Mmx, src, y, u, v, width, height, srcStep, yStep, uStep, vStep);
}

void primRgb24ToYuv420(const uint8_t* src, uint8_t* y, uint8_t* u, uint8_t* v, int32_t width,
                       int32_t height, int32_t srcStep, int32_t yStep, int32_t uStep,
                       int32_t vStep) {
    rows(primRgb24ToYuv420Pair_Mmx, src, y, u, v, width, height, srcStep, yStep, uStep, vStep);
}
