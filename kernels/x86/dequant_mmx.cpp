// MMX builds of the encoder's four inverse quantisers: four coefficients per register, the
// 32-bit products |level| x (q W) rebuilt from the low and high halves of unsigned 16-bit
// multiplies (the SSE integer extension's high half), the clamp and the odd rounding on
// magnitudes limited to 4096.
//
// The magnitude of a result is floor(A x M / 2^s) with A = |c| (intra forms) or 2|c| + 1
// (non-intra forms) and M = q W: exact in 32 bits while A and M fit 16 unsigned bits. Every
// magnitude from 4096 up clamps the same way (after the odd rounding, 4095 and more), so the
// products are saturated there. A q W outside 1..65535 goes to the generic build, which
// computes in 64 bits; so does |c| = 32768 for the non-intra forms, as 2|c| + 1 would not fit
// (32767 gives the same clamped value and is used instead).
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstring>

#include "kernels/quant.h"

namespace {

// The largest q for which q W fits 16 unsigned bits for every weight of a fixed matrix.
constexpr int32_t kMaxScaleIntra = 65535 / 83;    // the intra matrix's largest weight
constexpr int32_t kMaxScaleNonIntra = 65535 / 33; // the non-intra matrix's
constexpr int16_t kMagnitudeLimit = 4096;

__m64 Load4(const int16_t* p) {
    __m64 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Store4(int16_t* p, __m64 v) {
    std::memcpy(p, &v, sizeof v);
}

// floor(a m / 2^Shift) for unsigned 16-bit a and m, limited to kMagnitudeLimit.
template <int Shift> __m64 Magnitude(__m64 a, __m64 m) {
    const __m64 lo = _mm_mullo_pi16(a, m);
    const __m64 hi = _mm_mulhi_pu16(a, m);
    // Below 2^32 >> Shift: positive as signed 32-bit words, so the pack saturates at 32767.
    const __m64 p0 = _mm_srli_pi32(_mm_unpacklo_pi16(lo, hi), Shift);
    const __m64 p1 = _mm_srli_pi32(_mm_unpackhi_pi16(lo, hi), Shift);
    return _mm_min_pi16(_mm_packs_pi32(p0, p1), _mm_set1_pi16(kMagnitudeLimit));
}

// A non-zero even magnitude moves one toward zero.
__m64 MakeOdd(__m64 m) {
    const __m64 zero = _mm_setzero_si64();
    const __m64 even = _mm_cmpeq_pi16(_mm_and_si64(m, _mm_set1_pi16(1)), zero);
    return _mm_add_pi16(m, _mm_andnot_si64(_mm_cmpeq_pi16(m, zero), even));
}

// The magnitude m with the sign s (0 or all ones), clamped to -2048..2047.
__m64 Signed(__m64 m, __m64 s) {
    const __m64 pos = _mm_min_pi16(m, _mm_set1_pi16(2047));
    const __m64 neg = _mm_min_pi16(m, _mm_set1_pi16(2048));
    const __m64 mag = _mm_add_pi16(pos, _mm_and_si64(s, _mm_sub_pi16(neg, pos)));
    return _mm_sub_pi16(_mm_xor_si64(mag, s), s);
}

// |c| as an unsigned 16-bit value (32768 for -32768).
__m64 AbsIntra(__m64 c, __m64 s) {
    return _mm_sub_pi16(_mm_xor_si64(c, s), s);
}

// 2 min(|c|, 32767) + 1.
__m64 OddTwice(__m64 c) {
    const __m64 a = _mm_max_pi16(c, _mm_subs_pi16(_mm_setzero_si64(), c));
    return _mm_or_si64(_mm_slli_pi16(a, 1), _mm_set1_pi16(1));
}

int32_t LowBit(__m64 x) {
    x = _mm_xor_si64(x, _mm_srli_si64(x, 32));
    x = _mm_xor_si64(x, _mm_srli_si64(x, 16));
    return _mm_cvtsi64_si32(x) & 1;
}

// MPEG-2 mismatch control from the parity of the sum, the XOR of the results' low bits.
void MismatchControl(int16_t* block, __m64 parity) {
    if (LowBit(parity) == 0) {
        block[63] = static_cast<int16_t>(block[63] ^ 1);
    }
}

} // namespace

void kernDequantIntraDc_Mmx(int16_t* block, int32_t p, const int16_t* matrix, int32_t q) {
    if (q > 32767) {
        kernDequantIntraDc_Generic(block, p, matrix, q);
        return;
    }
    // Every AC weight times q must lie in 1..65535: the signed product's high half is 0 and
    // the weight is not.
    const __m64 scale = _mm_set1_pi16(static_cast<int16_t>(q));
    const __m64 zero = _mm_setzero_si64();
    __m64 outside = zero;
    for (int i = 0; i < 64; i += 4) {
        const __m64 w = Load4(matrix + i);
        __m64 bad = _mm_or_si64(_mm_mulhi_pi16(w, scale), _mm_cmpeq_pi16(w, zero));
        if (i == 0) {
            bad = _mm_and_si64(bad, _mm_set_pi16(-1, -1, -1, 0)); // weight 0 is not used
        }
        outside = _mm_or_si64(outside, bad);
    }
    if (_mm_cvtm64_si64(outside) != 0) {
        _mm_empty();
        kernDequantIntraDc_Generic(block, p, matrix, q);
        return;
    }
    const int16_t dc = static_cast<int16_t>(block[0] * (8 >> p));
    for (int i = 0; i < 64; i += 4) {
        const __m64 c = Load4(block + i);
        const __m64 s = _mm_srai_pi16(c, 15);
        const __m64 m = _mm_mullo_pi16(Load4(matrix + i), scale);
        Store4(block + i, Signed(MakeOdd(Magnitude<4>(AbsIntra(c, s), m)), s));
    }
    _mm_empty();
    block[0] = dc;
}

void kernDequantInterMpeg1_Mmx(int16_t* block, int32_t q) {
    if (q > kMaxScaleNonIntra) {
        kernDequantInterMpeg1_Generic(block, q);
        return;
    }
    const __m64 scale = _mm_set1_pi16(static_cast<int16_t>(q));
    const __m64 zero = _mm_setzero_si64();
    for (int i = 0; i < 64; i += 4) {
        const __m64 c = Load4(block + i);
        const __m64 s = _mm_srai_pi16(c, 15);
        const __m64 m = _mm_mullo_pi16(Load4(kernNonIntraMatrix + i), scale);
        const __m64 v = Signed(MakeOdd(Magnitude<5>(OddTwice(c), m)), s);
        Store4(block + i, _mm_andnot_si64(_mm_cmpeq_pi16(c, zero), v));
    }
    _mm_empty();
}

PrimStatus kernDequantIntraMpeg2_Mmx(int16_t* block, int32_t q) {
    if (q > kMaxScaleIntra) {
        return kernDequantIntraMpeg2_Generic(block, q);
    }
    const __m64 scale = _mm_set1_pi16(static_cast<int16_t>(q));
    const int16_t dc = block[0];
    __m64 parity = _mm_setzero_si64();
    for (int i = 0; i < 64; i += 4) {
        const __m64 c = Load4(block + i);
        const __m64 s = _mm_srai_pi16(c, 15);
        const __m64 m = _mm_mullo_pi16(Load4(kernIntraMatrix + i), scale);
        __m64 v = Signed(Magnitude<4>(AbsIntra(c, s), m), s);
        if (i == 0) {
            v = _mm_insert_pi16(v, dc, 0); // the DC is kept
        }
        parity = _mm_xor_si64(parity, v);
        Store4(block + i, v);
    }
    MismatchControl(block, parity);
    _mm_empty();
    return PRIM_STS_OK;
}

PrimStatus kernDequantInterMpeg2_Mmx(int16_t* block, int32_t q) {
    if (q > kMaxScaleNonIntra) {
        return kernDequantInterMpeg2_Generic(block, q);
    }
    const __m64 scale = _mm_set1_pi16(static_cast<int16_t>(q));
    const __m64 zero = _mm_setzero_si64();
    __m64 parity = zero;
    for (int i = 0; i < 64; i += 4) {
        const __m64 c = Load4(block + i);
        const __m64 s = _mm_srai_pi16(c, 15);
        const __m64 m = _mm_mullo_pi16(Load4(kernNonIntraMatrix + i), scale);
        const __m64 v =
            _mm_andnot_si64(_mm_cmpeq_pi16(c, zero), Signed(Magnitude<5>(OddTwice(c), m), s));
        parity = _mm_xor_si64(parity, v);
        Store4(block + i, v);
    }
    MismatchControl(block, parity);
    _mm_empty();
    return PRIM_STS_OK;
}
