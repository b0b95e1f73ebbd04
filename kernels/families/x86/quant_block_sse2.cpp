// SSE2 build of the default intra matrix quantiser.
#include <emmintrin.h>

#include "kernels/families/quant_block.h"

namespace {

// Quantises 8x8 blocks of 16-bit coefficients in place, eight lanes per row, by 16-bit reciprocal
// multiplication, by float products with a reciprocal matrix, or by a flat float scale. The
// reciprocal and matrix paths split off the sign, work on magnitudes and put the sign back; the
// flat path stays signed and clamps on both sides. Most public functions only choose the scale,
// the halving and the DC handling for quantFloatAnyPath or quantFlat, while the two reciprocal
// ones hold their own loop.
inline __m128i load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

} // namespace

int32_t primQuantIntraDefaultMatrix_Sse2(int16_t* block, int32_t q, int32_t* count) {
    // The loop quantises lane 0 of the first row like any other, so the DC value is saved here and
    // put back at the end.
    const int16_t dc = block[0];
    // q indexes the table unchecked, so it must be a valid row.
    const __m128i scale = load(primQuantScaleRecip[q].data());
    const __m128i zero = _mm_setzero_si128();
    __m128i zeros = zero; // per-lane count of zero results
    for (int row = 0; row < 8; ++row) {
        __m128i c = load(block + 8 * row);
        // All ones for a negative lane, 0 otherwise; it serves both to take the magnitude and to
        // restore the sign.
        __m128i sign = _mm_srai_epi16(c, 15);
        // |c| as an unsigned 16-bit value (-32768 gives 32768), times 32 in 16 bits.
        __m128i x = _mm_slli_epi16(_mm_sub_epi16(_mm_xor_si128(c, sign), sign), 5);
        // Keeps the high half of each 32-bit product. The factor 32 fits in 16 bits for magnitudes
        // up to 2047 (65504); from 2048 on the top bits are lost.
        __m128i v = _mm_mulhi_epu16(x, scale);
        v = _mm_mulhi_epu16(v, load(primQuantIntraDefaultRecip.data() + 8 * row));
        v = _mm_srli_epi16(v, 1);
        // The compare yields -1 for a zero lane, so subtracting it adds 1.
        zeros = _mm_sub_epi16(zeros, _mm_cmpeq_epi16(v, zero));
        v = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * row), v);
    }
    // Lane counts are at most 8, so their low bytes sum them.
    __m128i sums = _mm_sad_epu8(zeros, zero);
    // The byte sums arrive as one total per 8-byte half, so the upper half is shifted down and
    // added.
    int32_t zeroCount = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    block[0] = dc;
    *count = 63 - zeroCount;
    return 0;
}

// ---------------------------------------------------------------------------
// Reciprocal table, float matrix and flat half-step members.

namespace {

inline void store(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// Non-zero 16-bit lanes of v, added to the lane counters of nonZero.
inline __m128i countNonZero(__m128i nonZero, __m128i v) {
    const __m128i zero = _mm_setzero_si128();
    // A zero lane adds -1 + 1 = 0, a non-zero lane 0 + 1 = 1.
    return _mm_add_epi16(nonZero, _mm_add_epi16(_mm_cmpeq_epi16(v, zero), _mm_set1_epi16(1)));
}

inline int32_t laneTotal(__m128i counts) {
    // Lane counts are at most 8, so their low bytes sum them.
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
}

// sign must be 0 or -1 in each lane: 3 with -1 becomes -4 after the xor and -3 after the
// subtraction.
inline __m128i applySign(__m128i v, __m128i sign) {
    return _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
}

// The aligned forms fault on an address that is not a multiple of 16, so true may be chosen only
// after the test in quantFloatAnyPath.
template <bool Aligned> inline __m128 loadRecip(const float* p) {
    if constexpr (Aligned)
        return _mm_load_ps(p);
    else
        return _mm_loadu_ps(p);
}

template <bool Aligned> inline __m128i loadBlock(const int16_t* p) {
    if constexpr (Aligned)
        return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
    else
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

template <bool Aligned> inline void storeBlock(int16_t* p, __m128i v) {
    if constexpr (Aligned)
        _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
    else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Four levels before the sign from four magnitudes: f = ((a k) r) R limited
// to 0..limit, truncated, halved with (v + 1) >> 1 when Halved.
template <bool Halved>
inline __m128i floatLevels(__m128i magnitude, __m128 k, __m128 r, __m128 recip, __m128 limit) {
    __m128 f = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(magnitude), k), r), recip);
    // The operand order matters: the maximum returns its second operand when f is NaN, so such a
    // lane becomes 0.
    f = _mm_min_ps(_mm_max_ps(f, _mm_setzero_ps()), limit);
    // Truncates; in the halved form 5.7 becomes 5 and then (5 + 1) >> 1 = 3.
    __m128i v = _mm_cvttps_epi32(f);
    if constexpr (Halved)
        v = _mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(1)), 1);
    return v;
}

// Returns whether any stored level is non-zero.
template <bool Aligned, bool Halved>
bool quantFloat(int16_t* block, int32_t q, const float* recip, float kValue, bool keepDc) {
    const int16_t dc = block[0];
    // This is the approximate reciprocal, not a division. An exact 1 / q could change levels that
    // lie close to a truncation step.
    __m128 r = _mm_rcp_ss(_mm_cvtsi32_ss(_mm_setzero_ps(), q));
    r = _mm_shuffle_ps(r, r, 0);
    const __m128 k = _mm_set1_ps(kValue);
    // The halved limit gives (4094 + 1) >> 1 = 2047, so both forms end at the same largest
    // magnitude.
    const __m128 limit = _mm_set1_ps(Halved ? 4094.0f : 2047.0f);
    const __m128i zero = _mm_setzero_si128();
    __m128i any = zero;
    for (int row = 0; row < 8; ++row) {
        const __m128i c = loadBlock<Aligned>(block + 8 * row);
        const __m128i sign = _mm_srai_epi16(c, 15);
        const __m128i a = _mm_sub_epi16(_mm_xor_si128(c, sign), sign);
        // Unpacking with zero treats magnitudes as unsigned, so -32768 enters as 32768.
        const __m128i v0 = floatLevels<Halved>(_mm_unpacklo_epi16(a, zero), k, r,
                                               loadRecip<Aligned>(recip + 8 * row), limit);
        const __m128i v1 = floatLevels<Halved>(_mm_unpackhi_epi16(a, zero), k, r,
                                               loadRecip<Aligned>(recip + 8 * row + 4), limit);
        __m128i level = applySign(_mm_packs_epi32(v0, v1), sign);
        // The DC value goes back before the level is merged into any, so a kept non-zero DC also
        // makes the result true.
        if (row == 0 && keepDc)
            level = _mm_insert_epi16(level, dc, 0);
        any = _mm_or_si128(any, level);
        storeBlock<Aligned>(block + 8 * row, level);
    }
    // The mask is 0xFFFF only if every byte of the merged levels is zero.
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) != 0xFFFF;
}

template <bool Halved>
bool quantFloatAnyPath(int16_t* block, int32_t q, const float* recip, float k, bool keepDc) {
    // The OR has four clear low bits only if both addresses do. Each load steps by 16 bytes, so
    // the first address decides for all rows.
    const bool aligned =
        ((reinterpret_cast<uintptr_t>(block) | reinterpret_cast<uintptr_t>(recip)) & 15) == 0;
    return aligned ? quantFloat<true, Halved>(block, q, recip, k, keepDc)
                   : quantFloat<false, Halved>(block, q, recip, k, keepDc);
}

// Multiplies by 1 / (2q) and truncates toward zero: -50 with q 4 gives -6.25 and is stored as -6.
// q must not be 0.
void quantFlat(int16_t* block, int32_t q, bool keepDc) {
    const int16_t dc = block[0];
    __m128 s = _mm_div_ss(_mm_set_ss(1.0f), _mm_cvtsi32_ss(_mm_setzero_ps(), 2 * q));
    s = _mm_shuffle_ps(s, s, 0);
    const __m128 low = _mm_set1_ps(-2047.0f);
    const __m128 high = _mm_set1_ps(2047.0f);
    for (int row = 0; row < 8; ++row) {
        const __m128i c = load(block + 8 * row);
        // Pairing each lane with itself puts it in the upper half of 32 bits, and the arithmetic
        // shift then sign-extends it.
        const __m128i c0 = _mm_srai_epi32(_mm_unpacklo_epi16(c, c), 16);
        const __m128i c1 = _mm_srai_epi32(_mm_unpackhi_epi16(c, c), 16);
        const __m128 f0 = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_cvtepi32_ps(c0), s), low), high);
        const __m128 f1 = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_cvtepi32_ps(c1), s), low), high);
        store(block + 8 * row, _mm_packs_epi32(_mm_cvttps_epi32(f0), _mm_cvttps_epi32(f1)));
    }
    if (keepDc)
        block[0] = dc;
}

} // namespace

// Every coefficient is scaled, DC included, and *count receives the non-zero results, 0..64. q
// must be a valid table row.
int32_t primQuantRecipCount_Sse2(int16_t* block, int32_t q, int32_t* count) {
    const __m128i scale = load(primQuantScaleRecip[q].data());
    __m128i nonZero = _mm_setzero_si128();
    for (int row = 0; row < 8; ++row) {
        const __m128i c = load(block + 8 * row);
        const __m128i sign = _mm_srai_epi16(c, 15);
        // Takes (|c| * scale) >> 16: a magnitude of 100 with scale 8192 gives 12.
        const __m128i v = _mm_mulhi_epu16(_mm_sub_epi16(_mm_xor_si128(c, sign), sign), scale);
        nonZero = countNonZero(nonZero, v);
        store(block + 8 * row, applySign(v, sign));
    }
    *count = laneTotal(nonZero);
    return 0;
}

// Factor 32 followed by the rounded halving amounts to 16 overall; the DC value is kept.
void primQuantBlock_Sse2(int16_t* block, int32_t q, const float* recip) {
    quantFloatAnyPath<true>(block, q, recip, 32.0f, true);
}
void primQuantFloatX16Halved_Sse2(int16_t* block, int32_t q, const float* recip) {
    quantFloatAnyPath<true>(block, q, recip, 16.0f, true);
}
// Quantises DC as well and returns 1 if any level is non-zero, otherwise 0.
int32_t primQuantFloatX16Flag_Sse2(int16_t* block, int32_t q, const float* recip) {
    return quantFloatAnyPath<false>(block, q, recip, 16.0f, false) ? 1 : 0;
}
// DC is quantised too, and the non-zero result is dropped.
void primQuantFloatX8_Sse2(int16_t* block, int32_t q, const float* recip) {
    quantFloatAnyPath<false>(block, q, recip, 8.0f, false);
}
// Leaves the DC value as it was, unlike primQuantFlat_Sse2, which scales all 64.
void primQuantFlatAc_Sse2(int16_t* block, int32_t q) {
    quantFlat(block, q, true);
}
void primQuantFlat_Sse2(int16_t* block, int32_t q) {
    quantFlat(block, q, false);
}
