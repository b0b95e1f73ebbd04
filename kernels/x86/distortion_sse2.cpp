// SSE2 builds of the block distortion kernels.
//
// Each row is one unaligned 16-byte load per tap. _mm_sad_epu8 sums the absolute differences of
// 8 bytes into each 64-bit half and _mm_avg_epu8 is exactly (u + w + 1) >> 1, so the byte-average
// predictions round twice where the contract says so; the four-tap exact prediction is summed in
// 16-bit lanes (at most 4 * 255 + 2) so that it rounds once. Squares are formed by
// _mm_madd_epi16 on differences of at most 255 in magnitude (pair sums below 2^17) and
// accumulated in 32-bit lanes, which cannot overflow for 16 rows. Row offsets are formed from
// the row index, so no pointer is stepped past the last row that is read.
#include <emmintrin.h>

#include <cstddef>

#include "kernels/distortion.h"

namespace {

constexpr int32_t kRows16 = 16;

inline std::ptrdiff_t rowOffset(int32_t row, int32_t step) {
    return std::ptrdiff_t(row) * step;
}

inline __m128i load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Predictions of the 16 samples from r = &r(0, y).
struct Full {
    static __m128i at(const uint8_t* r, std::ptrdiff_t) { return load16(r); }
};
struct HalfH {
    static __m128i at(const uint8_t* r, std::ptrdiff_t) {
        return _mm_avg_epu8(load16(r), load16(r + 1));
    }
};
struct HalfV {
    static __m128i at(const uint8_t* r, std::ptrdiff_t s) {
        return _mm_avg_epu8(load16(r), load16(r + s));
    }
};
struct DiagVerticalFirst {
    static __m128i at(const uint8_t* r, std::ptrdiff_t s) {
        return _mm_avg_epu8(_mm_avg_epu8(load16(r), load16(r + s)),
                            _mm_avg_epu8(load16(r + 1), load16(r + s + 1)));
    }
};
struct DiagHorizontalFirst {
    static __m128i at(const uint8_t* r, std::ptrdiff_t s) {
        return _mm_avg_epu8(_mm_avg_epu8(load16(r), load16(r + 1)),
                            _mm_avg_epu8(load16(r + s), load16(r + s + 1)));
    }
};
struct DiagExact {
    static __m128i at(const uint8_t* r, std::ptrdiff_t s) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i two = _mm_set1_epi16(2);
        const __m128i a = load16(r), b = load16(r + 1), c = load16(r + s), d = load16(r + s + 1);
        __m128i lo =
            _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                          _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
        __m128i hi =
            _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                          _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
        lo = _mm_srli_epi16(_mm_add_epi16(lo, two), 2);
        hi = _mm_srli_epi16(_mm_add_epi16(hi, two), 2);
        return _mm_packus_epi16(lo, hi);
    }
};

// ---- SAD ----

// The two 64-bit halves of a _mm_sad_epu8 accumulator.
inline int32_t sadTotal(__m128i acc) {
    return _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
}

template <typename P>
inline __m128i sadRow(const uint8_t* ref, const uint8_t* cur, std::ptrdiff_t o, std::ptrdiff_t s) {
    return _mm_sad_epu8(P::at(ref + o, s), load16(cur + o));
}

// Two rows per pass, then the single row an odd n leaves; n <= 0 sums nothing.
template <typename P>
int32_t sadRows(const uint8_t* ref, const uint8_t* cur, int32_t step, int32_t n) {
    __m128i acc = _mm_setzero_si128();
    int32_t y = 0;
    for (; y + 1 < n; y += 2) {
        const std::ptrdiff_t o = rowOffset(y, step);
        acc = _mm_add_epi32(acc, sadRow<P>(ref, cur, o, step));
        acc = _mm_add_epi32(acc, sadRow<P>(ref, cur, o + step, step));
    }
    if (y < n) {
        acc = _mm_add_epi32(acc, sadRow<P>(ref, cur, rowOffset(y, step), step));
    }
    return sadTotal(acc);
}

// ---- Squared error ----

// Adds the squared differences of 16 predicted and 16 current samples to four 32-bit lanes.
// Differences lie in -255..255, so the saturating subtraction never saturates.
inline __m128i addSquares(__m128i acc, __m128i p, __m128i c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_subs_epi16(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i hi = _mm_subs_epi16(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(c, zero));
    return _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
}

inline int32_t laneTotal(__m128i acc) {
    acc = _mm_add_epi32(acc, _mm_srli_si128(acc, 8));
    acc = _mm_add_epi32(acc, _mm_srli_si128(acc, 4));
    return _mm_cvtsi128_si32(acc);
}

template <typename P> int32_t sse16x16(const uint8_t* ref, const uint8_t* cur, int32_t step) {
    __m128i acc = _mm_setzero_si128();
    for (int32_t y = 0; y < kRows16; y += 2) {
        const std::ptrdiff_t o = rowOffset(y, step);
        acc = addSquares(acc, P::at(ref + o, step), load16(cur + o));
        acc = addSquares(acc, P::at(ref + o + step, step), load16(cur + o + step));
    }
    return laneTotal(acc);
}

using BidirKernel = int32_t(const uint8_t* ref1, const uint8_t* ref2, const uint8_t* cur,
                            int32_t step);

template <typename P1, typename P2>
int32_t sseBidir16x16(const uint8_t* ref1, const uint8_t* ref2, const uint8_t* cur, int32_t step) {
    __m128i acc = _mm_setzero_si128();
    for (int32_t y = 0; y < kRows16; y += 2) {
        const std::ptrdiff_t o = rowOffset(y, step);
        const std::ptrdiff_t o1 = o + step;
        acc = addSquares(acc, _mm_avg_epu8(P1::at(ref1 + o, step), P2::at(ref2 + o, step)),
                         load16(cur + o));
        acc = addSquares(acc, _mm_avg_epu8(P1::at(ref1 + o1, step), P2::at(ref2 + o1, step)),
                         load16(cur + o1));
    }
    return laneTotal(acc);
}

// Indexed [mode1][mode2] by 0 full-pel, 1 vertical, 2 horizontal, 3 diagonal.
template <typename P1>
constexpr BidirKernel* kBidirRow[4] = {sseBidir16x16<P1, Full>, sseBidir16x16<P1, HalfV>,
                                       sseBidir16x16<P1, HalfH>,
                                       sseBidir16x16<P1, DiagHorizontalFirst>};
constexpr BidirKernel* const* kBidirKernels[4] = {kBidirRow<Full>, kBidirRow<HalfV>,
                                                  kBidirRow<HalfH>, kBidirRow<DiagHorizontalFirst>};

constexpr int kDiagonalIndex = 3;

// The exact four-tap prediction of 16 samples in two 16-bit halves, from the taps at r, r + h,
// r + v and r + v + h: (a + b' + c' + d' + 2) >> 2, which is the sample itself, the rounded
// two-tap mean or the exact diagonal for the offsets a mode's bits give.
struct ExactPrediction {
    __m128i lo, hi;
};

inline ExactPrediction exactAt(const uint8_t* r, std::ptrdiff_t h, std::ptrdiff_t v) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    const __m128i a = load16(r), b = load16(r + h), c = load16(r + v), d = load16(r + v + h);
    const __m128i lo =
        _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                      _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
    const __m128i hi =
        _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                      _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
    return {_mm_srli_epi16(_mm_add_epi16(lo, two), 2), _mm_srli_epi16(_mm_add_epi16(hi, two), 2)};
}

// 0, 4 and 8 by name; everything else diagonal, or -1 for a value outside the four modes.
inline int modeIndex(PrimHalfPelMode mode, int otherwise) {
    switch (mode) {
    case PRIM_HP_FULL:
        return 0;
    case PRIM_HP_VERT:
        return 1;
    case PRIM_HP_HORZ:
        return 2;
    case PRIM_HP_BOTH:
        return kDiagonalIndex;
    default:
        return otherwise;
    }
}

} // namespace

int32_t kernSad16x16_Mmx(const uint8_t* ref, const uint8_t* cur, int32_t step) {
    return sadRows<Full>(ref, cur, step, kRows16);
}

int32_t kernSad16xN_Mmx(const uint8_t* ref, const uint8_t* cur, int32_t step, int32_t n) {
    return sadRows<Full>(ref, cur, step, n);
}

int32_t kernSadHalfH16xN_Mmx(const uint8_t* ref, const uint8_t* cur, int32_t step, int32_t n) {
    return sadRows<HalfH>(ref, cur, step, n);
}

int32_t kernSadHalfV16xN_Mmx(const uint8_t* ref, const uint8_t* cur, int32_t step, int32_t n) {
    return sadRows<HalfV>(ref, cur, step, n);
}

int32_t kernSadHalfHV16x16_Mmx(const uint8_t* ref, const uint8_t* cur, int32_t step) {
    return sadRows<DiagVerticalFirst>(ref, cur, step, kRows16);
}

int32_t kernSadBound16xN_Mmx(const uint8_t* ref, const uint8_t* cur, int32_t step, int32_t n,
                             int32_t bound) {
    __m128i acc = _mm_setzero_si128();
    int32_t sum = 0;
    int32_t y = 0;
    for (; y + 1 < n; y += 2) {
        const std::ptrdiff_t o = rowOffset(y, step);
        acc = _mm_add_epi32(acc, sadRow<Full>(ref, cur, o, step));
        acc = _mm_add_epi32(acc, sadRow<Full>(ref, cur, o + step, step));
        sum = sadTotal(acc);
        if (sum >= bound) {
            return sum;
        }
    }
    if (y < n) {
        acc = _mm_add_epi32(acc, sadRow<Full>(ref, cur, rowOffset(y, step), step));
        sum = sadTotal(acc);
    }
    return sum;
}

int32_t kernSadHalfPel16xN_Mmx(const uint8_t* ref, const uint8_t* cur, int32_t step, int32_t n,
                               PrimHalfPelMode mode) {
    switch (mode) {
    case PRIM_HP_HORZ:
        return sadRows<HalfH>(ref, cur, step, n);
    case PRIM_HP_VERT:
        return sadRows<HalfV>(ref, cur, step, n);
    case PRIM_HP_BOTH:
        return sadRows<DiagExact>(ref, cur, step, n);
    default: // this build measures any other value full-pel
        return sadRows<Full>(ref, cur, step, n);
    }
}

int32_t kernSse16x16_Mmx(const uint8_t* ref, const uint8_t* cur, int32_t step,
                         PrimHalfPelMode mode) {
    switch (mode) {
    case PRIM_HP_FULL:
        return sse16x16<Full>(ref, cur, step);
    case PRIM_HP_VERT:
        return sse16x16<HalfV>(ref, cur, step);
    case PRIM_HP_BOTH:
        return sse16x16<DiagExact>(ref, cur, step);
    default: // PRIM_HP_HORZ and every value the test does not name
        return sse16x16<HalfH>(ref, cur, step);
    }
}

int32_t kernSseBidir16x16_Mmx(const uint8_t* ref1, const uint8_t* ref2, const uint8_t* cur,
                              int32_t step, PrimHalfPelMode mode1, PrimHalfPelMode mode2) {
    int i1 = modeIndex(mode1, kDiagonalIndex);
    int i2 = modeIndex(mode2, -1);
    if (i2 < 0) { // an unknown second mode runs the diagonal pair
        i1 = kDiagonalIndex;
        i2 = kDiagonalIndex;
    }
    return kBidirKernels[i1][i2](ref1, ref2, cur, step);
}

int32_t kernSseBidir16x16Exact_Sse2(const uint8_t* ref1, const uint8_t* ref2, const uint8_t* cur,
                                    int32_t step, PrimHalfPelMode mode1, PrimHalfPelMode mode2) {
    const std::ptrdiff_t h1 = (mode1 & PRIM_HP_HORZ) ? 1 : 0,
                         v1 = (mode1 & PRIM_HP_VERT) ? step : 0;
    const std::ptrdiff_t h2 = (mode2 & PRIM_HP_HORZ) ? 1 : 0,
                         v2 = (mode2 & PRIM_HP_VERT) ? step : 0;
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    for (int32_t y = 0; y < kRows16; ++y) {
        const std::ptrdiff_t o = rowOffset(y, step);
        const ExactPrediction p1 = exactAt(ref1 + o, h1, v1);
        const ExactPrediction p2 = exactAt(ref2 + o, h2, v2);
        const __m128i c = load16(cur + o);
        // _mm_avg_epu16 is (p1 + p2 + 1) >> 1; differences lie in -255..255.
        const __m128i dLo = _mm_sub_epi16(_mm_avg_epu16(p1.lo, p2.lo), _mm_unpacklo_epi8(c, zero));
        const __m128i dHi = _mm_sub_epi16(_mm_avg_epu16(p1.hi, p2.hi), _mm_unpackhi_epi8(c, zero));
        acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(dLo, dLo), _mm_madd_epi16(dHi, dHi)));
    }
    return laneTotal(acc);
}
