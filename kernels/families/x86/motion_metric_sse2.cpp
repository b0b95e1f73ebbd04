// SSE2-level motion metric kernels and builds: packed byte averages for the
// SADs (the diagonal one rounding twice) and exact 16-bit interpolation for
// the one-reference squared errors. The SSE3 level runs these same kernels.
#include <emmintrin.h>

#include <cstddef>

#include "kernels/families/motion_metric.h"

namespace {

// Measures how far a 16x16 source block lies from a prediction built from one or two references,
// as a sum of absolute or squared differences, and also computes variances and mean offsets of
// blocks. Each row is predicted by byte averages or exactly in 16-bit words, its differences are
// added into wider lanes, and the lanes are folded into one integer. The kernels keep nothing
// between calls and are reached through the function tables near the end, which the entry points
// hand to the shared functions.
constexpr int kBlock = 16;

inline __m128i load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Sum of the four 32-bit lanes.
inline int32_t sumLanes(__m128i v) {
    // Lanes a, b, c, d first become a + c and b + d in the low half, then the second step leaves
    // the full sum in the lowest lane.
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
        // The vertical and diagonal modes read the row below, so a 16-row block needs 17 readable
        // reference rows.
        return _mm_avg_epu8(load(r), load(r + step));
    } else {
        // Each average rounds up, so the samples 0, 1 over 0, 0 give 1 and 0, then 1, where the
        // exact (1 + 2) >> 2 is 0.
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
        // A 64-bit lane gains at most 8 * 255 = 2040 per row, 32640 over the block, so 32-bit
        // additions never carry out of its low half.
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
    // Both operands lie in 0..255, so the difference fits a signed word and the saturation never
    // acts.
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
        // The diagonal mode takes the right neighbour here too, and adds the two samples of the
        // row below afterwards.
        const __m128i b = load(Mode == PRIM_HP_VERT ? r + step : r + 1);
        lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(b, zero));
        hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(b, zero));
        if constexpr (Mode == PRIM_HP_BOTH) {
            const __m128i c = load(r + step), d = load(r + step + 1);
            lo = _mm_add_epi16(
                lo, _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
            hi = _mm_add_epi16(
                hi, _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
            // Rounding happens once, on the sum of all four samples. The largest sum, 1020 + 2,
            // shifts down to 255, so the result is again in byte range.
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
        // A lane gains at most 4 * 255^2 = 260100 per row, and the four lanes together reach at
        // most 16646400 after 16 rows, well within 32 bits.
        acc = _mm_add_epi32(acc, squaredPairs(lo, hi, load(src)));
        src += srcStep;
        ref += refStep;
    }
    *result = sumLanes(acc);
}

// The unnamed parameter after each step is ignored: both references are read at whole-sample
// positions, so this kernel fits only pairs that need no interpolation.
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

// Gives the full-sample kernel the signature with one more integer, which it ignores.
void sseFull(const uint8_t* src, int32_t srcStep, const uint8_t* ref, int32_t refStep, int32_t,
             int32_t* result) {
    sse<PRIM_HP_FULL>(src, srcStep, ref, refStep, result);
}

// ---- Kernels no entry uses ----

// The byte-average prediction of averagedRow, row after row, carrying what a row shares with
// the one above it: its samples (vertical) or its horizontal averages (diagonal).
template <int Mode> class AveragedRows {
  public:
    // The first row is loaded ahead here, so next() must then be called once per row, from the top
    // down.
    AveragedRows(const uint8_t* r, int32_t step) : r_(r), step_(step) {
        if constexpr (Mode == PRIM_HP_VERT) {
            carry_ = load(r);
        } else if constexpr (Mode == PRIM_HP_BOTH) {
            carry_ = horizontal(r);
        }
    }
    // The prediction of the current row; then the next row becomes current.
    __m128i next() {
        __m128i p;
        if constexpr (Mode == PRIM_HP_FULL) {
            p = load(r_);
        } else if constexpr (Mode == PRIM_HP_HORZ) {
            p = horizontal(r_);
        } else {
            // In the diagonal mode this forms 17 horizontal averages for 16 rows instead of 32,
            // with the same result as averagedRow.
            const __m128i below = Mode == PRIM_HP_VERT ? load(r_ + step_) : horizontal(r_ + step_);
            p = _mm_avg_epu8(carry_, below);
            // The row below becomes the upper row of the next call, so this has to follow the
            // average that still needs the old value.
            carry_ = below;
        }
        r_ += step_;
        return p;
    }

  private:
    static __m128i horizontal(const uint8_t* r) { return _mm_avg_epu8(load(r), load(r + 1)); }
    const uint8_t* r_;
    std::ptrdiff_t step_;
    __m128i carry_ = _mm_setzero_si128();
};

// Squared differences of 16 bytes, from their absolute differences (no sign to carry), summed
// in pairs into four 32-bit lanes.
inline __m128i squaredBytes(__m128i p, __m128i s) {
    const __m128i zero = _mm_setzero_si128();
    // One of the two saturating differences is 0, so the OR yields the absolute difference: for 10
    // and 13 it is 0 | 3 = 3.
    const __m128i d = _mm_or_si128(_mm_subs_epu8(p, s), _mm_subs_epu8(s, p));
    const __m128i lo = _mm_unpacklo_epi8(d, zero), hi = _mm_unpackhi_epi8(d, zero);
    return _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi));
}

template <int Mode1, int Mode2>
void sseBidirPair(const uint8_t* src, int32_t srcStep, const uint8_t* ref1, const uint8_t* ref2,
                  int32_t refStep, int32_t* result) {
    AveragedRows<Mode1> p1(ref1, refStep);
    AveragedRows<Mode2> p2(ref2, refStep);
    __m128i acc = _mm_setzero_si128();
    for (int y = 0; y < kBlock; ++y) {
        // Each prediction is rounded to bytes before the two are averaged and rounded again. The
        // two objects are independent, so the order in which their next() calls run does not
        // matter.
        acc = _mm_add_epi32(acc, squaredBytes(_mm_avg_epu8(p1.next(), p2.next()), load(src)));
        src += srcStep;
    }
    *result = sumLanes(acc);
}

// The result is the sum of squares minus sum^2 / 256, the total squared deviation from the mean;
// it is not divided by the 256 samples.
void var16x16(const uint8_t* src, int32_t step, int32_t* result) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero; // two 64-bit sums of eight samples per row
    __m128i squares = zero;
    for (int y = 0; y < kBlock; ++y) {
        const __m128i v = load(src);
        // The absolute difference from zero is the sample itself, so this adds up eight bytes per
        // 64-bit lane.
        sums = _mm_add_epi64(sums, _mm_sad_epu8(v, zero));
        const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
        squares =
            _mm_add_epi32(squares, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
        src += step;
    }
    // The high lane is brought down so that the low one holds the whole sum. For a block of all
    // 255 that is 65280, whose square 4261478400 exceeds a signed 32-bit value; shifted by 8 it is
    // 16646400, equal to the sum of squares, and the result is 0.
    sums = _mm_add_epi64(sums, _mm_unpackhi_epi64(sums, sums));
    // Unsigned 64-bit square of a sum of at most 65280.
    const __m128i q = _mm_srli_epi64(_mm_mul_epu32(sums, sums), 8);
    *result = int32_t(uint32_t(sumLanes(squares)) - uint32_t(_mm_cvtsi128_si32(q)));
}

__m128i load8(const uint8_t* p) {
    // Reads exactly eight bytes and clears the upper half of the register.
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

void meanSad8x8(const uint8_t* a, int32_t aStep, const uint8_t* b, int32_t bStep,
                const int32_t* sumA, int32_t* sad, int32_t* offset) {
    __m128i rows[8];
    for (int y = 0; y < 8; ++y) {
        rows[y] = load8(b + std::ptrdiff_t(y) * bStep);
    }
    // The eight rows shrink to one row of approximate column means. Every level rounds up, so a
    // column with a single 1 and seven zeros still ends as 1.
    const __m128i reduced =
        _mm_avg_epu8(_mm_avg_epu8(_mm_avg_epu8(rows[0], rows[1]), _mm_avg_epu8(rows[2], rows[3])),
                     _mm_avg_epu8(_mm_avg_epu8(rows[4], rows[5]), _mm_avg_epu8(rows[6], rows[7])));
    const __m128i zero = _mm_setzero_si128();
    const int32_t reducedSum = _mm_cvtsi128_si32(_mm_sad_epu8(reduced, zero));
    // The reduced row sums to about an eighth of b's sum, so sumA is divided by 8 to match and the
    // difference is scaled back by 8. With b all 20 and sumA = 640, this is (160 - 80) * 8 = 640.
    const int32_t d = int32_t((uint32_t(reducedSum) - uint32_t(*sumA >> 3)) * 8u);
    const uint32_t magnitude = d < 0 ? 0u - uint32_t(d) : uint32_t(d);
    // Dividing by the 64 samples turns the block difference into one per sample: 640 gives 10. For
    // a sumA between 0 and 16320 it is at most 255 and fits the byte.
    const __m128i m = _mm_set1_epi8(char(uint8_t(magnitude >> 6)));
    // Where D is not 0 both blocks are halved by a byte average: b with m and a with 0 when D > 0,
    // a with m and b with 0 when D < 0.
    const __m128i addA = d < 0 ? m : zero;
    const __m128i addB = d > 0 ? m : zero;
    __m128i acc = zero;
    for (int y = 0; y < 8; ++y) {
        __m128i pa = load8(a + std::ptrdiff_t(y) * aStep);
        __m128i pb = rows[y];
        if (d != 0) {
            pa = _mm_avg_epu8(pa, addA);
            pb = _mm_avg_epu8(pb, addB);
        }
        acc = _mm_add_epi32(acc, _mm_sad_epu8(pa, pb));
    }
    // Only the low lane counts. The upper bytes hold no samples, and after averaging with m they
    // can differ, so their sum in the high lane must be left out. Doubling the total undoes the
    // halving of the samples.
    const int32_t total = _mm_cvtsi128_si32(acc);
    *sad = d == 0 ? total : 2 * total;
    *offset = d;
}

// Sum of the eight 16-bit lanes (each at most 8 * 255) as one 32-bit value.
int32_t wordSum(__m128i v) {
    // Multiplying by 1 serves only to add neighbouring words into 32-bit lanes. The words are
    // taken as signed, which the stated limit allows.
    return sumLanes(_mm_madd_epi16(v, _mm_set1_epi16(1)));
}

// Handles the four 8x8 quarters in the order top left, top right, bottom left, bottom right. The
// entries of sums must be the source sums of those quarters, since only the prediction is summed
// here.
template <int Mode>
void residual(const uint8_t* src, int32_t srcStep, const uint8_t* ref, int32_t refStep,
              const int32_t* sums, int32_t* variances, int32_t* means) {
    const __m128i zero = _mm_setzero_si128();
    for (int half = 0; half < 2; ++half) {
        // Quarters 2 half and 2 half + 1: the left and right eight columns of eight rows.
        __m128i predLo = zero, predHi = zero, sqLo = zero, sqHi = zero;
        for (int y = 8 * half; y < 8 * half + 8; ++y) {
            __m128i lo, hi;
            exactRow<Mode>(ref + std::ptrdiff_t(y) * refStep, refStep, lo, hi);
            const __m128i s = load(src + std::ptrdiff_t(y) * srcStep);
            const __m128i dLo = _mm_sub_epi16(_mm_unpacklo_epi8(s, zero), lo);
            const __m128i dHi = _mm_sub_epi16(_mm_unpackhi_epi8(s, zero), hi);
            // Eight rows of at most 255 reach 2040 per lane, so 16-bit sums are enough.
            predLo = _mm_add_epi16(predLo, lo);
            predHi = _mm_add_epi16(predHi, hi);
            sqLo = _mm_add_epi32(sqLo, _mm_madd_epi16(dLo, dLo));
            sqHi = _mm_add_epi32(sqHi, _mm_madd_epi16(dHi, dHi));
        }
        const int32_t predicted[2] = {wordSum(predLo), wordSum(predHi)};
        const int32_t squares[2] = {sumLanes(sqLo), sumLanes(sqHi)};
        for (int i = 0; i < 2; ++i) {
            const int q = 2 * half + i;
            // This is the summed difference over 8, not over 64, so that its square equals sum^2 /
            // 64. If all 64 differences are 2, it is 128 >> 3 = 16, and 256 - 16 * 16 leaves a
            // spread of 0.
            const int32_t mean = int32_t(uint32_t(sums[q]) - uint32_t(predicted[i])) >> 3;
            const int32_t spread = int32_t(uint32_t(squares[i]) - uint32_t(mean) * uint32_t(mean));
            means[q] = mean;
            // The shift above rounds negative sums down, which can make the spread negative. With
            // 57 differences of -1 and the rest 0, the mean is -8 and the spread 57 - 64 = -7,
            // stored as 0.
            variances[q] = spread > 0 ? spread >> 6 : 0;
        }
    }
}

void var8x8(const uint8_t* src, int32_t step, int32_t* variance, int32_t* sum) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero, squares = zero;
    for (int y = 0; y < 8; y += 2) {
        // Two rows in one register.
        const __m128i v = _mm_unpacklo_epi64(load8(src), load8(src + step));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(v, zero));
        const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
        squares =
            _mm_add_epi32(squares, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
        src += 2 * step;
    }
    // The total is at most 16320, so the square of total >> 3 fits in 32 bits. With half the
    // samples 10 and half 20, the total is 960, the squares sum to 16000, and (16000 - 120 * 120)
    // >> 6 = 25.
    const int32_t total = _mm_cvtsi128_si32(_mm_add_epi64(sums, _mm_unpackhi_epi64(sums, sums)));
    *sum = total;
    *variance = (sumLanes(squares) - (total >> 3) * (total >> 3)) >> 6;
}

void var8x8s16(const int16_t* src, int32_t step, int32_t* variance, int32_t* sum) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(src);
    __m128i lanes = _mm_setzero_si128(), squares = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y) {
        // The step counts bytes, not 16-bit samples, hence the byte pointer.
        const __m128i v = load(p + std::ptrdiff_t(y) * step);
        // Column sums saturate: eight rows of 5000 give 32767, not 40000.
        lanes = _mm_adds_epi16(lanes, v);
        squares = _mm_add_epi32(squares, _mm_madd_epi16(v, v));
    }
    // Folding the columns saturates as well, at each of the three steps, so the total stays within
    // 16 bits and can depend on the order in which the lanes are paired.
    lanes = _mm_adds_epi16(lanes, _mm_srli_si128(lanes, 8));
    lanes = _mm_adds_epi16(lanes, _mm_srli_si128(lanes, 4));
    lanes = _mm_adds_epi16(lanes, _mm_srli_si128(lanes, 2));
    const int32_t total = int16_t(_mm_cvtsi128_si32(lanes));
    *sum = total;
    // A negative mean may be squared as unsigned, since the product modulo 2^32 is the same: a
    // total of -17 gives -3, and t * t is 9.
    const uint32_t t = uint32_t(total >> 3);
    *variance = int32_t(uint32_t(sumLanes(squares)) - t * t) >> 6;
}

// Entries are matched by position. Two different modes are listed in one order only; as the
// average is symmetric, swapping the references serves the other order.
const PrimMotionMetricExtras extras = {
    {sseBidirPair<0, 0>, sseBidirPair<0, 4>, sseBidirPair<0, 8>, sseBidirPair<0, 12>,
     sseBidirPair<4, 4>, sseBidirPair<4, 8>, sseBidirPair<4, 12>, sseBidirPair<8, 12>,
     sseBidirPair<8, 8>, sseBidirPair<12, 12>},
    var16x16,
    meanSad8x8,
    {residual<0>, residual<4>, residual<8>, residual<12>},
    var8x8,
    var8x8s16,
};

} // namespace

// The four entries of each mode array are for modes 0, 4, 8 and 12, so the index is the mode
// divided by 4.
const PrimMotionMetricSet primMotionMetricSetSse2 = {
    {sad<0>, sad<4>, sad<8>, sad<12>},
    sseBidirFull,
    {sse<0>, sse<4>, sse<8>, sse<12>},
    sseFull,
    &extras,
};

// The SSE3 level's set: the same kernels.
const PrimMotionMetricSet primMotionMetricSetSse3 = {
    {sad<0>, sad<4>, sad<8>, sad<12>},
    sseBidirFull,
    {sse<0>, sse<4>, sse<8>, sse<12>},
    sseFull,
    &extras,
};

// Checks nothing itself; the status comes from the shared function, which receives the mode after
// the result pointer.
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
