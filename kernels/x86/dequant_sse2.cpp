// SSE2 builds of the MPEG-2 inverse quantisers: eight coefficients per register, the 32-bit
// products |level| x (q W) rebuilt from the low and high halves of unsigned 16-bit
// multiplies, the clamp on magnitudes limited to 4096, and the mismatch control from the
// parity of the results.
//
// The magnitude of a result is floor(A x M / 2^s) with A = |c| (intra) or 2|c| + 1
// (non-intra) and M = q W: exact in 32 bits while A and M fit 16 unsigned bits. Every
// magnitude from 2048 up clamps the same way, so the products are saturated at 4096. A q W
// above 65535 goes to the generic build, which computes in 64 bits; for the non-intra form
// |c| = 32768 is taken as 32767, which clamps to the same value.
#include <emmintrin.h>

#include "kernels/quant.h"

namespace {

// The largest q for which q W fits 16 unsigned bits for every weight of the matrix.
constexpr int32_t kMaxScaleIntra = 65535 / 83;    // the intra matrix's largest weight
constexpr int32_t kMaxScaleNonIntra = 65535 / 33; // the non-intra matrix's
constexpr int16_t kMagnitudeLimit = 4096;

__m128i Load8(const int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

void Store8(int16_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// floor(a m / 2^Shift) for unsigned 16-bit a and m, limited to kMagnitudeLimit.
template <int Shift> __m128i Magnitude(__m128i a, __m128i m) {
    const __m128i lo = _mm_mullo_epi16(a, m);
    const __m128i hi = _mm_mulhi_epu16(a, m);
    // Below 2^32 >> Shift: positive as signed 32-bit words, so the pack saturates at 32767.
    const __m128i p0 = _mm_srli_epi32(_mm_unpacklo_epi16(lo, hi), Shift);
    const __m128i p1 = _mm_srli_epi32(_mm_unpackhi_epi16(lo, hi), Shift);
    return _mm_min_epi16(_mm_packs_epi32(p0, p1), _mm_set1_epi16(kMagnitudeLimit));
}

// The magnitude m with the sign s (0 or all ones), clamped to -2048..2047.
__m128i Signed(__m128i m, __m128i s) {
    const __m128i pos = _mm_min_epi16(m, _mm_set1_epi16(2047));
    const __m128i neg = _mm_min_epi16(m, _mm_set1_epi16(2048));
    const __m128i mag = _mm_add_epi16(pos, _mm_and_si128(s, _mm_sub_epi16(neg, pos)));
    return _mm_sub_epi16(_mm_xor_si128(mag, s), s);
}

// MPEG-2 mismatch control from the parity of the sum, the XOR of the results' low bits.
void MismatchControl(int16_t* block, __m128i parity) {
    parity = _mm_xor_si128(parity, _mm_srli_si128(parity, 8));
    parity = _mm_xor_si128(parity, _mm_srli_si128(parity, 4));
    parity = _mm_xor_si128(parity, _mm_srli_si128(parity, 2));
    if ((_mm_cvtsi128_si32(parity) & 1) == 0) {
        block[63] = static_cast<int16_t>(block[63] ^ 1);
    }
}

} // namespace

PrimStatus kernDequantIntraMpeg2_Sse2(int16_t* block, int32_t q) {
    if (q > kMaxScaleIntra) {
        return kernDequantIntraMpeg2_Generic(block, q);
    }
    const __m128i scale = _mm_set1_epi16(static_cast<int16_t>(q));
    const int16_t dc = block[0];
    __m128i parity = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) {
        const __m128i c = Load8(block + i);
        const __m128i s = _mm_srai_epi16(c, 15);
        const __m128i a = _mm_sub_epi16(_mm_xor_si128(c, s), s); // |c|, 32768 for -32768
        const __m128i m = _mm_mullo_epi16(Load8(kernIntraMatrix + i), scale);
        __m128i v = Signed(Magnitude<4>(a, m), s);
        if (i == 0) {
            v = _mm_insert_epi16(v, dc, 0); // the DC is kept
        }
        parity = _mm_xor_si128(parity, v);
        Store8(block + i, v);
    }
    MismatchControl(block, parity);
    return PRIM_STS_OK;
}

PrimStatus kernDequantInterMpeg2_Sse2(int16_t* block, int32_t q) {
    if (q > kMaxScaleNonIntra) {
        return kernDequantInterMpeg2_Generic(block, q);
    }
    const __m128i scale = _mm_set1_epi16(static_cast<int16_t>(q));
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    __m128i parity = zero;
    for (int i = 0; i < 64; i += 8) {
        const __m128i c = Load8(block + i);
        const __m128i s = _mm_srai_epi16(c, 15);
        // 2 min(|c|, 32767) + 1
        const __m128i a =
            _mm_or_si128(_mm_slli_epi16(_mm_max_epi16(c, _mm_subs_epi16(zero, c)), 1), one);
        const __m128i m = _mm_mullo_epi16(Load8(kernNonIntraMatrix + i), scale);
        const __m128i v = _mm_andnot_si128(_mm_cmpeq_epi16(c, zero), Signed(Magnitude<5>(a, m), s));
        parity = _mm_xor_si128(parity, v);
        Store8(block + i, v);
    }
    MismatchControl(block, parity);
    return PRIM_STS_OK;
}
