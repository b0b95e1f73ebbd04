// SSE2 builds of the prediction, block arithmetic, variance and decimation kernels.
//
// Unaligned loads and stores throughout (no pointer is aligned by contract). Two-tap half-pel
// samples and the final average use the byte average, which is exactly (a + b + 1) >> 1; the
// four-tap sample is summed in 16-bit lanes so that it rounds once, as the standard requires.
#include <emmintrin.h>

#include <cstddef>

#include "kernels/predict.h"

namespace {

// The row is widened before the multiply, so where ptrdiff_t has 64 bits a large row times step
// does not overflow int32_t.
inline std::ptrdiff_t rowOffset(int32_t row, int32_t step) {
    return std::ptrdiff_t(row) * step;
}

// Reads exactly 8 bytes and clears the upper half of the register, so an 8-wide block never
// touches a ninth column unless the caller offsets p.
inline __m128i load8(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline __m128i load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
// Writes only the low 8 bytes, which leaves the pixels to the right of an 8-wide block as they
// were.
inline void store8(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}
inline void store16(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The prediction policy of a build: Plain writes p, Average writes (dst + p + 1) >> 1.
struct Plain {
    static void put8(uint8_t* d, __m128i p) { store8(d, p); }
    static void put16(uint8_t* d, __m128i p) { store16(d, p); }
};
// Reads dst before writing it, so the block must already hold the prediction to be averaged with.
// A stored 10 and a new 13 give 12, the half rounding up.
struct Average {
    static void put8(uint8_t* d, __m128i p) { store8(d, _mm_avg_epu8(load8(d), p)); }
    static void put16(uint8_t* d, __m128i p) { store16(d, _mm_avg_epu8(load16(d), p)); }
};

// Horizontal pair sums r(x, y) + r(x + 1, y) of 8 samples as 16-bit lanes.
inline __m128i pairSum8(const uint8_t* r, __m128i zero) {
    return _mm_add_epi16(_mm_unpacklo_epi8(load8(r), zero), _mm_unpacklo_epi8(load8(r + 1), zero));
}

// Put decides how each finished row reaches dst; the interpolation is the same for both policies.
// Vertical and diagonal modes read a ninth source row, horizontal and diagonal ones a ninth
// column, so these must be readable beyond the block. One step serves both src and dst.
template <typename Put>
void predict8x8(const uint8_t* src, uint8_t* dst, int32_t step, PrimHalfPelMode mode) {
    switch (mode) {
    case PRIM_HP_FULL:
        for (int y = 0; y < 8; ++y) {
            Put::put8(dst + rowOffset(y, step), load8(src + rowOffset(y, step)));
        }
        break;
    case PRIM_HP_VERT: {
        // Each row is the lower tap of one output row and the upper tap of the next, so it is
        // carried over and loaded once.
        __m128i above = load8(src);
        for (int y = 0; y < 8; ++y) {
            const __m128i below = load8(src + rowOffset(y + 1, step));
            Put::put8(dst + rowOffset(y, step), _mm_avg_epu8(above, below));
            above = below;
        }
        break;
    }
    case PRIM_HP_HORZ:
        for (int y = 0; y < 8; ++y) {
            const uint8_t* r = src + rowOffset(y, step);
            Put::put8(dst + rowOffset(y, step), _mm_avg_epu8(load8(r), load8(r + 1)));
        }
        break;
    // Takes the diagonal mode and also any value not named above. Taps 0, 1, 0, 0 give (1 + 2) >>
    // 2 = 0, where nested byte averages would give 1.
    default: {
        const __m128i zero = _mm_setzero_si128();
        const __m128i two = _mm_set1_epi16(2);
        __m128i above = pairSum8(src, zero);
        for (int y = 0; y < 8; ++y) {
            const __m128i below = pairSum8(src + rowOffset(y + 1, step), zero);
            const __m128i sum = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(above, below), two), 2);
            // The rounded samples are at most 255, so the pack only narrows them. Its upper half
            // is a copy that put8 does not store.
            Put::put8(dst + rowOffset(y, step), _mm_packus_epi16(sum, sum));
            above = below;
        }
        break;
    }
    }
}

// The same scheme as predict8x8 at twice the width, reading a seventeenth row or column where the
// mode needs one.
template <typename Put>
void predict16x16(const uint8_t* src, uint8_t* dst, int32_t step, PrimHalfPelMode mode) {
    switch (mode) {
    case PRIM_HP_FULL:
        for (int y = 0; y < 16; ++y) {
            Put::put16(dst + rowOffset(y, step), load16(src + rowOffset(y, step)));
        }
        break;
    case PRIM_HP_VERT: {
        __m128i above = load16(src);
        for (int y = 0; y < 16; ++y) {
            const __m128i below = load16(src + rowOffset(y + 1, step));
            Put::put16(dst + rowOffset(y, step), _mm_avg_epu8(above, below));
            above = below;
        }
        break;
    }
    case PRIM_HP_HORZ:
        for (int y = 0; y < 16; ++y) {
            const uint8_t* r = src + rowOffset(y, step);
            Put::put16(dst + rowOffset(y, step), _mm_avg_epu8(load16(r), load16(r + 1)));
        }
        break;
    default: {
        const __m128i zero = _mm_setzero_si128();
        const __m128i two = _mm_set1_epi16(2);
        const __m128i a0 = load16(src);
        const __m128i b0 = load16(src + 1);
        // Sixteen widened samples need two registers: Lo carries columns 0 to 7 and Hi columns 8
        // to 15, each pair sum being at most 510.
        __m128i aboveLo = _mm_add_epi16(_mm_unpacklo_epi8(a0, zero), _mm_unpacklo_epi8(b0, zero));
        __m128i aboveHi = _mm_add_epi16(_mm_unpackhi_epi8(a0, zero), _mm_unpackhi_epi8(b0, zero));
        for (int y = 0; y < 16; ++y) {
            const uint8_t* r = src + rowOffset(y + 1, step);
            const __m128i a = load16(r);
            const __m128i b = load16(r + 1);
            const __m128i belowLo =
                _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
            const __m128i belowHi =
                _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
            const __m128i lo =
                _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(aboveLo, belowLo), two), 2);
            const __m128i hi =
                _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(aboveHi, belowHi), two), 2);
            // The order lo, hi puts the columns back in place; swapping them would exchange the
            // left and right halves of the row.
            Put::put16(dst + rowOffset(y, step), _mm_packus_epi16(lo, hi));
            aboveLo = belowLo;
            aboveHi = belowHi;
        }
        break;
    }
    }
}

// Sum of the four 32-bit lanes, wrapping.
inline uint32_t sumLanes32(__m128i v) {
    // Adds the swapped 64-bit halves, then the neighbouring lanes: a, b, c, d becomes a + c, b + d
    // in the low lanes, and then the full total in lane 0.
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return uint32_t(_mm_cvtsi128_si32(v));
}

} // namespace

// ---- Prediction ----

void kernPredict8x8_Mmx(const uint8_t* src, uint8_t* dst, int32_t step, PrimHalfPelMode mode) {
    predict8x8<Plain>(src, dst, step, mode);
}

void kernPredict16x16_Mmx(const uint8_t* src, uint8_t* dst, int32_t step, PrimHalfPelMode mode) {
    predict16x16<Plain>(src, dst, step, mode);
}

void kernPredictAvg8x8_Mmx(const uint8_t* src, uint8_t* dst, int32_t step, PrimHalfPelMode mode) {
    predict8x8<Average>(src, dst, step, mode);
}

void kernPredictAvg16x16_Mmx(const uint8_t* src, uint8_t* dst, int32_t step, PrimHalfPelMode mode) {
    predict16x16<Average>(src, dst, step, mode);
}

// ---- Block arithmetic ----

void kernAddBlock8x8_Mmx(const uint8_t* pred, uint8_t* dst, int32_t step, const int16_t* residual) {
    // The residual is 64 contiguous values, eight per row, while step applies to pred and dst
    // alike. Residuals up to 32512 cannot wrap, as a sample adds at most 255.
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y) {
        const __m128i p = _mm_unpacklo_epi8(load8(pred + rowOffset(y, step)), zero);
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + 8 * y));
        const __m128i s = _mm_add_epi16(p, r); // wraps; the pack saturates to 0..255
        store8(dst + rowOffset(y, step), _mm_packus_epi16(s, s));
    }
}

// Computes cur minus pred, in -255..255, into a packed 8x8 array; step does not apply to out.
void kernSubBlock8x8_Mmx(const uint8_t* pred, const uint8_t* cur, int32_t step, int16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y) {
        const __m128i c = _mm_unpacklo_epi8(load8(cur + rowOffset(y, step)), zero);
        const __m128i p = _mm_unpacklo_epi8(load8(pred + rowOffset(y, step)), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * y), _mm_sub_epi16(c, p));
    }
}

// Moves samples from 0..255 to -128..127, so 128 becomes 0, and packs the rows without gaps.
void kernShiftIntra8x8_Mmx(const uint8_t* src, int32_t step, int16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i shift = _mm_set1_epi16(128);
    for (int y = 0; y < 8; ++y) {
        const __m128i v = _mm_unpacklo_epi8(load8(src + rowOffset(y, step)), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * y), _mm_sub_epi16(v, shift));
    }
}

// Inverse of kernShiftIntra8x8_Mmx, with clamping: -130 gives 0, 5 gives 133 and 200 gives 255.
void kernUnshiftIntra8x8_Mmx(uint8_t* dst, int32_t step, const int16_t* in) {
    const __m128i shift = _mm_set1_epi16(128);
    for (int y = 0; y < 8; ++y) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * y));
        const __m128i s = _mm_add_epi16(v, shift); // wraps; the pack saturates to 0..255
        store8(dst + rowOffset(y, step), _mm_packus_epi16(s, s));
    }
}

// ---- Variance ----

int32_t kernVar16x16_Sse2(const uint8_t* src, int32_t step) {
    // Returns S2 - S1^2 / 256, the squared deviations summed over the 256 samples and not divided
    // by their count. A flat block of 10 has S1 = 2560 and S2 = 25600, and 2560^2 / 256 = 25600
    // leaves 0.
    const __m128i zero = _mm_setzero_si128();
    __m128i s1 = zero; // two 64-bit sums of absolute differences from 0, 8 samples per row each
    __m128i s2 = zero; // four 32-bit sums of squares
    for (int y = 0; y < 16; ++y) {
        const __m128i v = load16(src + rowOffset(y, step));
        s1 = _mm_add_epi64(s1, _mm_sad_epu8(v, zero));
        const __m128i lo = _mm_unpacklo_epi8(v, zero);
        const __m128i hi = _mm_unpackhi_epi8(v, zero);
        s2 = _mm_add_epi32(s2, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
    // The multiply below uses only the low 32 bits of each 64-bit half, so the total has to be in
    // the low half first.
    s1 = _mm_add_epi64(s1, _mm_unpackhi_epi64(s1, s1)); // S1 <= 65280 in the low lane
    // Unsigned 32 x 32 -> 64-bit square (a signed 32-bit square overflows above 46340).
    const __m128i q = _mm_srli_epi64(_mm_mul_epu32(s1, s1), 8);
    // The shifted square is at most 16646400, so taking its low 32 bits loses nothing.
    return int32_t(sumLanes32(s2) - uint32_t(_mm_cvtsi128_si32(q)));
}

// ---- Decimation ----

int32_t kernDecimate4x4_Mmx(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height) {
    // Each 4x4 block becomes one byte of dst, written without gaps. Source rows are width bytes
    // apart, and the height % 4 rows left at the bottom are ignored.
    const __m128i zero = _mm_setzero_si128();
    uint32_t total = 0; // four-column sums before rounding
    for (int32_t g = 0; g < height / 4; ++g) {
        const uint8_t* r0 = src + rowOffset(4 * g, width);
        const uint8_t* r1 = r0 + width;
        const uint8_t* r2 = r1 + width;
        const uint8_t* r3 = r2 + width;
        // Each pass consumes 8 columns and writes two bytes, so width must be a multiple of 8 for
        // the reads to stay within the row.
        for (int32_t x = 0; x < width; x += 8) {
            // The column means round up at both levels: 0, 1, 0, 0 gives 1 and then 1, so the
            // result can lie above the exact mean.
            const __m128i a = _mm_avg_epu8(_mm_avg_epu8(load8(r0 + x), load8(r1 + x)),
                                           _mm_avg_epu8(load8(r2 + x), load8(r3 + x)));
            // Columns 0..3 and 4..7 into the two 64-bit halves, summed by the SAD against zero.
            const __m128i sums = _mm_sad_epu8(_mm_unpacklo_epi32(a, zero), zero);
            const uint32_t left = uint32_t(_mm_cvtsi128_si32(sums));
            const uint32_t right = uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
            *dst++ = uint8_t((left + 2) >> 2);
            *dst++ = uint8_t((right + 2) >> 2);
            // The mean is built from the sums before the (+ 2) >> 2, so the rounding of the stored
            // bytes does not enter it.
            total += left + right;
        }
    }
    // Successive truncating divisions equal one division by the product. Width and height must
    // each be at least 4, or a divisor is zero.
    return int32_t(total / 4 / uint32_t(width / 4) / uint32_t(height / 4));
}

int32_t kernVarDecimated_Mmx(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height) {
    // This call must come first: it fills dst, which the loop below reads back, and supplies the
    // mean.
    const int32_t mean = kernDecimate4x4(src, dst, width, height);
    const int32_t count = (width / 4) * (height / 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i m = _mm_set1_epi16(int16_t(mean));
    __m128i acc = zero;
    // Every pass squares 8 samples, so count must be a multiple of 8 or bytes beyond the decimated
    // picture would be included. A 32x16 source gives 8 * 4 = 32 samples in four passes.
    for (int32_t i = 0; i < count; i += 8) {
        const __m128i d = _mm_sub_epi16(m, _mm_unpacklo_epi8(load8(dst + i), zero));
        acc = _mm_add_epi32(acc, _mm_madd_epi16(d, d));
    }
    // The sum of squared deviations is returned as it is, not divided by count.
    return int32_t(sumLanes32(acc));
}
