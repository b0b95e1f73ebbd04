// The SSE level's motion metric kernels on MMX registers: exact interpolation, eight samples per
// register. The level's processors have the SSE integer instructions, so the two-tap means are
// the packed byte average, which is exact for two taps, and the four-tap mean is the byte average
// of two byte averages less its rounding excess; sums of absolute differences use the packed SAD.
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernels/families/motion_metric.h"

namespace {

constexpr int kBlock = 16;

// Every helper is always inlined: a call would carry its __m64 values in XMM registers, which this
// level may not touch.
#define MMX_INLINE [[gnu::always_inline]] inline

MMX_INLINE __m64 load8(const uint8_t* p) {
    return *reinterpret_cast<const __m64_u*>(p); // unaligned, may alias
}

// With s1 = avg(a, b) and s2 = avg(c, d), avg(s1, s2) exceeds (a + b + c + d + 2) >> 2 by 1
// exactly where one of the pairs rounded up ((a ^ b) | (c ^ d) odd) and s1 + s2 is odd.
MMX_INLINE __m64 exactMean4(__m64 s1, __m64 odd1, __m64 s2, __m64 odd2) {
    const __m64 excess =
        _mm_and_si64(_mm_and_si64(_mm_or_si64(odd1, odd2), _mm_xor_si64(s1, s2)), _mm_set1_pi8(1));
    return _mm_sub_pi8(_mm_avg_pu8(s1, s2), excess);
}

// The exact prediction of a 16-sample row, eight bytes per half, row after row. A row shares its
// samples (vertical) or the byte average and the odd bits of its horizontal pairs (diagonal) with
// the row above, so those are carried down instead of being formed twice.
template <int32_t Mode> class ExactRows {
  public:
    MMX_INLINE ExactRows(const uint8_t* r, int32_t step) : r_(r), step_(step) {
        for (int h = 0; h < 2; ++h) {
            if constexpr (Mode == PRIM_HP_VERT) {
                carry_[h] = load8(r + 8 * h);
            } else if constexpr (Mode == PRIM_HP_BOTH) {
                pairs(r + 8 * h, carry_[h], carryOdd_[h]);
            }
        }
    }
    // Half h (samples 8h .. 8h + 7) of the current row's prediction.
    MMX_INLINE __m64 half(int h) {
        const uint8_t* r = r_ + 8 * h;
        if constexpr (Mode == PRIM_HP_FULL) {
            return load8(r);
        } else if constexpr (Mode == PRIM_HP_HORZ) {
            return _mm_avg_pu8(load8(r), load8(r + 1));
        } else if constexpr (Mode == PRIM_HP_VERT) {
            const __m64 below = load8(r + step_);
            const __m64 p = _mm_avg_pu8(carry_[h], below);
            carry_[h] = below;
            return p;
        } else {
            __m64 below, belowOdd;
            pairs(r + step_, below, belowOdd);
            const __m64 p = exactMean4(carry_[h], carryOdd_[h], below, belowOdd);
            carry_[h] = below;
            carryOdd_[h] = belowOdd;
            return p;
        }
    }
    MMX_INLINE void down() { r_ += step_; }

  private:
    MMX_INLINE static void pairs(const uint8_t* r, __m64& mean, __m64& odd) {
        const __m64 a = load8(r), b = load8(r + 1);
        mean = _mm_avg_pu8(a, b);
        odd = _mm_xor_si64(a, b);
    }
    const uint8_t* r_;
    std::ptrdiff_t step_;
    __m64 carry_[2] = {}, carryOdd_[2] = {};
};

template <int32_t Mode>
void sad(const uint8_t* src, int32_t srcStep, const uint8_t* ref, int32_t refStep,
         int32_t* result) {
    ExactRows<Mode> rows(ref, refStep);
    __m64 acc = _mm_setzero_si64(); // at most 65280
    for (int y = 0; y < kBlock; ++y) {
        const uint8_t* s = src + std::ptrdiff_t(y) * srcStep;
        acc = _mm_add_pi32(acc, _mm_sad_pu8(rows.half(0), load8(s)));
        acc = _mm_add_pi32(acc, _mm_sad_pu8(rows.half(1), load8(s + 8)));
        rows.down();
    }
    *result = _mm_cvtsi64_si32(acc);
    _mm_empty();
}

// Squared differences of eight predicted and eight source bytes, from their absolute
// differences, in pairs into two 32-bit lanes.
MMX_INLINE __m64 squares(__m64 p, __m64 s) {
    const __m64 zero = _mm_setzero_si64();
    const __m64 d = _mm_or_si64(_mm_subs_pu8(p, s), _mm_subs_pu8(s, p));
    const __m64 lo = _mm_unpacklo_pi8(d, zero), hi = _mm_unpackhi_pi8(d, zero);
    return _mm_add_pi32(_mm_madd_pi16(lo, lo), _mm_madd_pi16(hi, hi));
}

MMX_INLINE int32_t laneSum(__m64 v) {
    return _mm_cvtsi64_si32(v) + _mm_cvtsi64_si32(_mm_srli_si64(v, 32));
}

template <int32_t Mode>
void sse(const uint8_t* src, int32_t srcStep, const uint8_t* ref, int32_t refStep,
         int32_t* result) {
    ExactRows<Mode> rows(ref, refStep);
    __m64 acc = _mm_setzero_si64();
    for (int y = 0; y < kBlock; ++y) {
        const uint8_t* s = src + std::ptrdiff_t(y) * srcStep;
        acc = _mm_add_pi32(acc, _mm_add_pi32(squares(rows.half(0), load8(s)),
                                             squares(rows.half(1), load8(s + 8))));
        rows.down();
    }
    *result = laneSum(acc);
    _mm_empty();
}

void sseFull(const uint8_t* src, int32_t srcStep, const uint8_t* ref, int32_t refStep, int32_t,
             int32_t* result) {
    sse<PRIM_HP_FULL>(src, srcStep, ref, refStep, result);
}

void sseBidirFull(const uint8_t* src, int32_t srcStep, const uint8_t* ref1, int32_t step1, int32_t,
                  const uint8_t* ref2, int32_t step2, int32_t, int32_t* result) {
    __m64 acc = _mm_setzero_si64();
    for (int y = 0; y < kBlock; ++y) {
        const uint8_t* s = src + std::ptrdiff_t(y) * srcStep;
        const uint8_t* r1 = ref1 + std::ptrdiff_t(y) * step1;
        const uint8_t* r2 = ref2 + std::ptrdiff_t(y) * step2;
        for (int h = 0; h < 2; ++h) {
            const __m64 p = _mm_avg_pu8(load8(r1 + 8 * h), load8(r2 + 8 * h));
            acc = _mm_add_pi32(acc, squares(p, load8(s + 8 * h)));
        }
    }
    *result = laneSum(acc);
    _mm_empty();
}

} // namespace

const PrimMotionMetricSet primMotionMetricSetSse = {
    {sad<0>, sad<4>, sad<8>, sad<12>},
    sseBidirFull,
    {sse<0>, sse<4>, sse<8>, sse<12>},
    sseFull,
    nullptr,
};
