// MMX builds of the block inverse quantisers: four coefficients per register,
// 32-bit products rebuilt from the low and high halves of 16-bit multiplies,
// the clamp done with saturating adds and subtracts.
#include <mmintrin.h>

#include <cstring>

#include "kernels/families/dequant_block.h"

namespace {

// Inverse-quantises an 8x8 coefficient block in place with MMX, four coefficients at a time.
// dequantBlock walks sixteen groups, prepares the multipliers of each, lets dequant4 multiply,
// scale and clamp, and sums the results for the mismatch step at the end. Template arguments fix
// the formula, shift, DC handling, quarter-block clearing and mismatch control, and the exported
// functions only choose a combination. MMX registers share state with the x87 unit, so that state
// is released once the last MMX operation is done.
enum class Form { Intra, Inter, FlatOdd };

// Saturating the packed value at 32767 - 2047 above and -32768 + 2048 below
// and undoing the offset leaves it clamped to -2048..2047.
constexpr short kClampOffset = 32767 - 2047;

inline __m64 load4(const int16_t* p) {
    long long v;
    std::memcpy(&v, p, sizeof(v));
    return _mm_cvtsi64_m64(v);
}

inline void store4(int16_t* p, __m64 v) {
    const long long x = _mm_cvtm64_si64(v);
    std::memcpy(p, &x, sizeof(x));
}

// The offset is 30720 and serves both ends. For 3000 the first add saturates at 32767 and the
// subtract leaves 2047; for -3000 the second subtract saturates at -32768 and the add leaves
// -2048. Values already in range come back unchanged.
inline __m64 clampLevel(__m64 v) {
    const __m64 offset = _mm_set1_pi16(kClampOffset);
    v = _mm_subs_pi16(_mm_adds_pi16(v, offset), offset);
    return _mm_adds_pi16(_mm_subs_pi16(v, offset), offset);
}

// (p + 2^shift - 1 when p < 0) >> shift on two 32-bit lanes.
inline __m64 shiftTowardZero(__m64 p, __m64 bias, int shift) {
    return _mm_srai_pi32(_mm_add_pi32(p, _mm_and_si64(_mm_srai_pi32(p, 31), bias)), shift);
}

// Four values from four coefficients c; w holds q x W per lane (intra and
// non-intra forms) or 2q (flat form), flatStep q' in every lane.
template <Form F, int Shift> inline __m64 dequant4(__m64 c, __m64 w, __m64 flatStep) {
    const __m64 zero = _mm_setzero_si64();
    // A true comparison is -1 in its lane, so the difference is 1 for positive, -1 for negative
    // and 0 for zero coefficients.
    const __m64 sgn = _mm_sub_pi16(_mm_cmpgt_pi16(zero, c), _mm_cmpgt_pi16(c, zero));
    __m64 m = c;
    if constexpr (F == Form::Inter)
        m = _mm_add_pi16(_mm_add_pi16(c, c), sgn);
    // The high half is a signed multiply, so w must not exceed 32767 for lo and hi to join into
    // the true 32-bit product.
    const __m64 lo = _mm_mullo_pi16(m, w);
    const __m64 hi = _mm_mulhi_pi16(m, w);
    __m64 p0 = _mm_unpacklo_pi16(lo, hi);
    __m64 p1 = _mm_unpackhi_pi16(lo, hi);
    if constexpr (F == Form::FlatOdd) {
        // Interleaving odd with itself and shifting right by 16 sign-extends it to 32 bits. With q
        // = 4 the scale is 8 and the step 3, so c = -5 gives -40 - 3 = -43.
        const __m64 odd = _mm_mullo_pi16(sgn, flatStep);
        p0 = _mm_add_pi32(p0, _mm_srai_pi32(_mm_unpacklo_pi16(odd, odd), 16));
        p1 = _mm_add_pi32(p1, _mm_srai_pi32(_mm_unpackhi_pi16(odd, odd), 16));
    } else {
        const __m64 bias = _mm_set1_pi32((1 << Shift) - 1);
        p0 = shiftTowardZero(p0, bias, Shift);
        p1 = shiftTowardZero(p1, bias, Shift);
    }
    // The pack saturates to 16 bits first, so large products reach the clamp with their sign
    // intact.
    return clampLevel(_mm_packs_pi32(p0, p1));
}

inline int parity(__m64 sums) {
    const unsigned long long x = static_cast<unsigned long long>(_mm_cvtm64_si64(sums));
    // Folds the four lanes together by XOR. Only bit 0 matters, and wrapping of the 16-bit sums
    // does not disturb it.
    return int((x ^ (x >> 16) ^ (x >> 32) ^ (x >> 48)) & 1);
}

template <Form F, int Shift, bool KeepDc, bool Quarter, bool Mismatch>
void dequantBlock(int16_t* block, int32_t q, const uint16_t* matrix) {
    const short q16 = static_cast<short>(q);
    const __m64 scale = _mm_set1_pi16(F == Form::FlatOdd ? static_cast<short>(2 * q16) : q16);
    // Odd q is used as it is and even q is lowered by one, so the step is odd.
    const __m64 flatStep = _mm_set1_pi16(static_cast<short>((q16 & 1) ? q16 : q16 - 1));
    // Stands in for q x W when there is no matrix, as if each weight were 16.
    const __m64 flatWeight = _mm_set1_pi16(static_cast<short>(16 * q16));
    const int16_t dc = block[0];
    __m64 sums = _mm_setzero_si64();
    int16_t computedDc = 0;
    for (int group = 0; group < 16; ++group) {
        const int row = group >> 1;
        const int col = (group & 1) * 4;
        int16_t* at = block + 8 * row + col;
        // Outside the top-left 4x4 the input is ignored and cleared. The zeros need not enter the
        // sums, as they do not change the parity.
        if (Quarter && (row >= 4 || col != 0)) {
            store4(at, _mm_setzero_si64());
            continue;
        }
        __m64 w = scale;
        if (F != Form::FlatOdd)
            w = matrix ? _mm_mullo_pi16(
                             scale, load4(reinterpret_cast<const int16_t*>(matrix) + 8 * row + col))
                       : flatWeight;
        const __m64 v = dequant4<F, Shift>(load4(at), w, flatStep);
        sums = _mm_add_pi16(sums, v);
        store4(at, v);
        // Must follow the store, since it reads back the DC value that went into the sums.
        if (group == 0)
            computedDc = block[0];
    }
    if constexpr (KeepDc)
        block[0] = dc;
    if constexpr (Mismatch) {
        // The sums hold the computed DC; the kept one counts instead.
        int odd = parity(sums) ^ ((computedDc ^ block[0]) & 1);
        // Toggling bit 0 turns 6 into 7 and 7 into 6, which makes the total odd and cannot leave
        // -2048..2047. In a quarter block coefficient 63 was just cleared, so it becomes 1.
        if (!odd)
            block[63] = static_cast<int16_t>(block[63] ^ 1);
    }
    _mm_empty();
}

} // namespace

// For c = 10, q = 4 and W = 16 the shift of 3 gives 640 >> 3 = 80; the shift-4 intra forms give
// 40.
void primDequantBlock_Mmx(int16_t* block, int32_t q, const uint16_t* matrix, int32_t) {
    dequantBlock<Form::Intra, 3, true, false, true>(block, q, matrix);
}
void primDequantBlockQuarter_Mmx(int16_t* block, int32_t q, const uint16_t* matrix, int32_t) {
    dequantBlock<Form::Intra, 3, true, true, true>(block, q, matrix);
}
void primDequantIntraShift4_Mmx(int16_t* block, int32_t q, const uint16_t* matrix, int32_t) {
    dequantBlock<Form::Intra, 4, true, false, true>(block, q, matrix);
}
void primDequantIntraShift4Quarter_Mmx(int16_t* block, int32_t q, const uint16_t* matrix, int32_t) {
    dequantBlock<Form::Intra, 4, true, true, true>(block, q, matrix);
}
void primDequantInterShift4_Mmx(int16_t* block, int32_t q, const uint16_t* matrix, int32_t) {
    dequantBlock<Form::Inter, 4, false, false, true>(block, q, matrix);
}
void primDequantInterShift4Quarter_Mmx(int16_t* block, int32_t q, const uint16_t* matrix, int32_t) {
    dequantBlock<Form::Inter, 4, false, true, true>(block, q, matrix);
}
// One more bit of shift than the forms above: c = 10, q = 4 and W = 16 give 21 * 64 = 1344, then
// 42 here against 84 with shift 4.
void primDequantInterShift5_Mmx(int16_t* block, int32_t q, const uint16_t* matrix, int32_t) {
    dequantBlock<Form::Inter, 5, false, false, true>(block, q, matrix);
}
void primDequantInterShift5Quarter_Mmx(int16_t* block, int32_t q, const uint16_t* matrix, int32_t) {
    dequantBlock<Form::Inter, 5, false, true, true>(block, q, matrix);
}
// The flat form has no shift or mismatch step and does not read the matrix, so that pointer may be
// null.
void primDequantFlatOdd_Mmx(int16_t* block, int32_t q, const uint16_t* matrix, int32_t) {
    dequantBlock<Form::FlatOdd, 0, true, false, false>(block, q, matrix);
}
void primDequantFlatOddAll_Mmx(int16_t* block, int32_t q, const uint16_t* matrix, int32_t) {
    dequantBlock<Form::FlatOdd, 0, false, false, false>(block, q, matrix);
}
