// SSE2 build of the default intra matrix quantiser.
#include <emmintrin.h>

#include "kernels/families/quant_block.h"

namespace {

inline __m128i load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

} // namespace

int32_t primQuantIntraDefaultMatrix_Sse2(int16_t* block, int32_t q, int32_t* count) {
    const int16_t dc = block[0];
    const __m128i scale = load(primQuantScaleRecip[q].data());
    const __m128i zero = _mm_setzero_si128();
    __m128i zeros = zero; // per-lane count of zero results
    for (int row = 0; row < 8; ++row) {
        __m128i c = load(block + 8 * row);
        __m128i sign = _mm_srai_epi16(c, 15);
        // |c| as an unsigned 16-bit value (-32768 gives 32768), times 32 in 16 bits.
        __m128i x = _mm_slli_epi16(_mm_sub_epi16(_mm_xor_si128(c, sign), sign), 5);
        __m128i v = _mm_mulhi_epu16(x, scale);
        v = _mm_mulhi_epu16(v, load(primQuantIntraDefaultRecip.data() + 8 * row));
        v = _mm_srli_epi16(v, 1);
        zeros = _mm_sub_epi16(zeros, _mm_cmpeq_epi16(v, zero));
        v = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * row), v);
    }
    // Lane counts are at most 8, so their low bytes sum them.
    __m128i sums = _mm_sad_epu8(zeros, zero);
    int32_t zeroCount = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    block[0] = dc;
    *count = 63 - zeroCount;
    return 0;
}
