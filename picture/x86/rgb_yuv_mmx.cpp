// MMX builds of the RGB to YUV 4:2:0 pair kernel (both entries' copies), with SSE's prefetch
// 32 bytes ahead in both source rows.
//
// A group of four blocks is 8 pixels (24 bytes) of each row, spread two pixels a register
// (r | g << 8 | b << 16 per 32-bit lane) from four 8-byte loads at bytes 0, 6, 12 and 16 of the
// group, so a group reads exactly its own 24 bytes. The luma sums are one multiply-add of the
// (r, g) word pair and one of b per lane; a block's two pixels share a register, so the block
// sums are the rows' lane sums added across the register's two lanes (a multiply-add with ones
// after packing to words). The chroma products take the high half of a signed 16-bit multiply,
// the floor of the product over 2^16. A single block after the groups loads its 6 bytes per row
// through a scalar copy, never past the last pixel. Each call leaves with emms.
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstring>

#include "picture/rgb_yuv.h"

namespace {

constexpr int16_t kWr = 9798;
constexpr int16_t kWg = 19235;
constexpr int16_t kWb = 3736;
constexpr int16_t kVScale = 28737;
constexpr int16_t kUScale = 16121;
// Bytes ahead of a step that the prefetches ask for.
constexpr int kPrefetchAhead = 32;

inline __m64 load8(const uint8_t* p) {
    __m64 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The two pixels whose bytes start at bytes 0 and 3 of v, in lanes 0 and 1.
inline __m64 pairAtStart(__m64 v) {
    const __m64 lane0 = _mm_set_pi32(0, 0xFFFFFF), lane1 = _mm_set_pi32(0xFFFFFF, 0);
    return _mm_or_si64(_mm_and_si64(v, lane0), _mm_and_si64(_mm_slli_si64(v, 8), lane1));
}

// The two pixels whose bytes start at bytes 2 and 5 of v, in lanes 0 and 1.
inline __m64 pairAtEnd(__m64 v) {
    const __m64 lane0 = _mm_set_pi32(0, 0xFFFFFF), lane1 = _mm_set_pi32(0xFFFFFF, 0);
    return _mm_or_si64(_mm_and_si64(_mm_srli_si64(v, 16), lane0),
                       _mm_and_si64(_mm_srli_si64(v, 8), lane1));
}

// Per lane: L (twice the luma), r and b.
struct Lanes {
    __m64 l, r, b;
};

template <bool InGroup> inline Lanes lanes(__m64 x) {
    const __m64 r = _mm_and_si64(x, _mm_set1_pi32(0xFF));
    const __m64 rg = _mm_or_si64(r, _mm_and_si64(_mm_slli_pi32(x, 8), _mm_set1_pi32(0xFF0000)));
    const __m64 b = _mm_srli_pi32(x, 16);
    const __m64 prg = _mm_madd_pi16(rg, _mm_set_pi16(kWg, kWr, kWg, kWr));
    const __m64 pb = _mm_madd_pi16(b, _mm_set_pi16(0, kWb, 0, kWb));
    const __m64 l = InGroup ? _mm_add_pi32(_mm_srai_pi32(prg, 14), _mm_srai_pi32(pb, 14))
                            : _mm_srai_pi32(_mm_add_pi32(prg, pb), 14);
    return {l, r, b};
}

// The sums of the two lanes of a and of b: the block sums of two blocks.
inline __m64 blockSums(__m64 a, __m64 b) {
    return _mm_madd_pi16(_mm_packs_pi32(a, b), _mm_set1_pi16(1));
}

// Two blocks' chroma differences (Sr >> 1) - (SL >> 2) and (Sb >> 1) - (SL >> 2), as dwords;
// p and q hold the two blocks' pixels, rows 0 and 1.
inline void differences(const Lanes& p0, const Lanes& p1, const Lanes& q0, const Lanes& q1,
                        __m64* dv, __m64* du) {
    const __m64 sr = blockSums(_mm_add_pi32(p0.r, p1.r), _mm_add_pi32(q0.r, q1.r));
    const __m64 sb = blockSums(_mm_add_pi32(p0.b, p1.b), _mm_add_pi32(q0.b, q1.b));
    const __m64 sl =
        _mm_srai_pi32(blockSums(_mm_add_pi32(p0.l, p1.l), _mm_add_pi32(q0.l, q1.l)), 2);
    *dv = _mm_sub_pi32(_mm_srai_pi32(sr, 1), sl);
    *du = _mm_sub_pi32(_mm_srai_pi32(sb, 1), sl);
}

// sat(floor(d x scale / 2^16) + 128) of four words, as bytes.
inline __m64 chroma(__m64 d, int16_t scale) {
    const __m64 c = _mm_add_pi16(_mm_mulhi_pi16(d, _mm_set1_pi16(scale)), _mm_set1_pi16(128));
    return _mm_packs_pu16(c, c);
}

inline void store4(uint8_t* p, __m64 v) {
    const int32_t word = _mm_cvtsi64_si32(v);
    std::memcpy(p, &word, sizeof word);
}

// Y bytes of the lanes of a and b (four pixels).
inline __m64 lumaWords(const Lanes& a, const Lanes& b) {
    return _mm_packs_pi32(_mm_srai_pi32(a.l, 1), _mm_srai_pi32(b.l, 1));
}

// The eight pixels of a group, two a register.
inline void groupLanes(const uint8_t* p, Lanes out[4]) {
    out[0] = lanes<true>(pairAtStart(load8(p)));
    out[1] = lanes<true>(pairAtStart(load8(p + 6)));
    out[2] = lanes<true>(pairAtStart(load8(p + 12)));
    out[3] = lanes<true>(pairAtEnd(load8(p + 16)));
}

void group(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v) {
    _mm_prefetch(reinterpret_cast<const char*>(s0 + kPrefetchAhead), _MM_HINT_NTA);
    _mm_prefetch(reinterpret_cast<const char*>(s1 + kPrefetchAhead), _MM_HINT_NTA);
    Lanes a[4], b[4];
    groupLanes(s0, a);
    groupLanes(s1, b);
    const __m64 ya = _mm_packs_pu16(lumaWords(a[0], a[1]), lumaWords(a[2], a[3]));
    const __m64 yb = _mm_packs_pu16(lumaWords(b[0], b[1]), lumaWords(b[2], b[3]));
    std::memcpy(y0, &ya, 8);
    std::memcpy(y1, &yb, 8);
    __m64 dv01, du01, dv23, du23;
    differences(a[0], b[0], a[1], b[1], &dv01, &du01);
    differences(a[2], b[2], a[3], b[3], &dv23, &du23);
    store4(v, chroma(_mm_packs_pi32(dv01, dv23), kVScale));
    store4(u, chroma(_mm_packs_pi32(du01, du23), kUScale));
}

// One block after the groups: two pixels of each row.
void single(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* u,
            uint8_t* v) {
    long long bytes0 = 0, bytes1 = 0;
    std::memcpy(&bytes0, s0, 6);
    std::memcpy(&bytes1, s1, 6);
    const Lanes a = lanes<false>(pairAtStart(_mm_cvtsi64_m64(bytes0)));
    const Lanes b = lanes<false>(pairAtStart(_mm_cvtsi64_m64(bytes1)));
    const __m64 zero = _mm_setzero_si64();
    const int32_t ya = _mm_cvtsi64_si32(_mm_packs_pu16(lumaWords(a, {zero, zero, zero}), zero));
    const int32_t yb = _mm_cvtsi64_si32(_mm_packs_pu16(lumaWords(b, {zero, zero, zero}), zero));
    std::memcpy(y0, &ya, 2);
    std::memcpy(y1, &yb, 2);
    const Lanes none{zero, zero, zero};
    __m64 dv, du;
    differences(a, b, none, none, &dv, &du);
    *v = uint8_t(_mm_cvtsi64_si32(chroma(_mm_packs_pi32(dv, zero), kVScale)));
    *u = uint8_t(_mm_cvtsi64_si32(chroma(_mm_packs_pi32(du, zero), kUScale)));
}

void pair(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v,
          int32_t blocks) {
    int32_t j = 0;
    for (; j + 4 <= blocks; j += 4) {
        group(s0 + 6 * j, s1 + 6 * j, y0 + 2 * j, y1 + 2 * j, u + j, v + j);
    }
    for (; j < blocks; ++j) {
        single(s0 + 6 * j, s1 + 6 * j, y0 + 2 * j, y1 + 2 * j, u + j, v + j);
    }
    _mm_empty();
}

} // namespace

void primRgbToYuv420Pair_Mmx(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                             uint8_t* u, uint8_t* v, int32_t blocks) {
    pair(src0, src1, y0, y1, u, v, blocks);
}

void primRgb24ToYuv420Pair_Mmx(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                               uint8_t* u, uint8_t* v, int32_t blocks) {
    pair(src0, src1, y0, y1, u, v, blocks);
}
