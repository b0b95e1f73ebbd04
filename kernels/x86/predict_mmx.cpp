// MMX build of the 16x16 variance for processors without SSE2.
#include <mmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/predict.h"

namespace {

__m64 load8(const uint8_t* p) {
    __m64 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The two 32-bit lanes added.
uint32_t laneSum(__m64 v) {
    return uint32_t(_mm_cvtsi64_si32(v)) + uint32_t(_mm_cvtsi64_si32(_mm_srli_si64(v, 32)));
}

} // namespace

int32_t kernVar16x16_Mmx(const uint8_t* src, int32_t step) {
    const __m64 zero = _mm_setzero_si64();
    const __m64 ones = _mm_set1_pi16(1);
    __m64 s1 = zero; // two 32-bit sums of the row lanes
    __m64 s2 = zero; // two 32-bit sums of squares
    for (int y = 0; y < 16; ++y) {
        const uint8_t* r = src + std::ptrdiff_t(y) * step;
        const __m64 a = load8(r), b = load8(r + 8);
        const __m64 c0 = _mm_unpacklo_pi8(a, zero), c1 = _mm_unpackhi_pi8(a, zero);
        const __m64 c2 = _mm_unpacklo_pi8(b, zero), c3 = _mm_unpackhi_pi8(b, zero);
        // Lane j of the row holds columns j, j + 4, j + 8 and j + 12: at most 1020, so the
        // saturating adds never clip.
        const __m64 lanes = _mm_adds_pu16(_mm_adds_pu16(c0, c1), _mm_adds_pu16(c2, c3));
        s1 = _mm_add_pi32(s1, _mm_madd_pi16(lanes, ones));
        s2 = _mm_add_pi32(s2,
                          _mm_add_pi32(_mm_add_pi32(_mm_madd_pi16(c0, c0), _mm_madd_pi16(c1, c1)),
                                       _mm_add_pi32(_mm_madd_pi16(c2, c2), _mm_madd_pi16(c3, c3))));
    }
    const uint32_t sum = laneSum(s1);
    const uint32_t squares = laneSum(s2);
    _mm_empty();
    // Unsigned square: 65280^2 fits in 32 bits, not in 31.
    return int32_t(squares - ((sum * sum) >> 8));
}
