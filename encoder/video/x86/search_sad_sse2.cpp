// The motion search's sums of absolute differences with the SSE2 byte-difference sum.
#include <emmintrin.h>

#include <cstring>

#include "encoder/video/search_sad.h"

namespace tarvik {

namespace {

__m128i Load4(const uint8_t* p) {
    int32_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return _mm_cvtsi32_si128(word);
}

__m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The two 64-bit lane sums of a psadbw result.
int32_t Total(__m128i sums) {
    return _mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_srli_si128(sums, 8)));
}

} // namespace

int32_t SearchSad4x4(const uint8_t* a, const uint8_t* b, int32_t step) {
    // Rows 0..3 side by side in the low 16 bytes: one psadbw covers the block.
    const __m128i a01 = _mm_unpacklo_epi32(Load4(a), Load4(a + step));
    const __m128i a23 = _mm_unpacklo_epi32(Load4(a + 2 * step), Load4(a + 3 * step));
    const __m128i b01 = _mm_unpacklo_epi32(Load4(b), Load4(b + step));
    const __m128i b23 = _mm_unpacklo_epi32(Load4(b + 2 * step), Load4(b + 3 * step));
    return Total(_mm_sad_epu8(_mm_unpacklo_epi64(a01, a23), _mm_unpacklo_epi64(b01, b23)));
}

int32_t SearchSad16x16(const uint8_t* ref, const uint8_t* cur, int32_t step, int32_t bound) {
    __m128i acc = _mm_setzero_si128();
    for (int32_t row = 0; row < 16; row += 2) {
        const __m128i s0 = _mm_sad_epu8(Load16(ref + row * step), Load16(cur + row * step));
        const __m128i s1 =
            _mm_sad_epu8(Load16(ref + (row + 1) * step), Load16(cur + (row + 1) * step));
        acc = _mm_add_epi32(acc, _mm_add_epi32(s0, s1));
        const int32_t sum = Total(acc);
        if (sum >= bound) {
            return sum;
        }
    }
    return Total(acc);
}

} // namespace tarvik
