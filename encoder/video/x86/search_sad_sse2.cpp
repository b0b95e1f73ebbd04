// The motion search's sums of absolute differences with the SSE2 byte-difference sum: one
// candidate at a time, and the coarse search's runs of neighbouring candidates, two per pair
// of sums.
#include <emmintrin.h>

#include <cstddef>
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

// Two rows side by side, twice over: [u w u w], one copy per 64-bit half.
__m128i Twice(__m128i upper, __m128i lower) {
    const __m128i pair = _mm_unpacklo_epi32(upper, lower);
    return _mm_unpacklo_epi64(pair, pair);
}

// Every cost is at most 4080 and sits in a 32-bit lane whose upper half is 0, so the signed
// 16-bit minimum keeps the least cost in the lower halves and 0 in the upper ones.
int32_t Least(__m128i mins) {
    mins = _mm_min_epi16(mins, _mm_srli_si128(mins, 8));
    mins = _mm_min_epi16(mins, _mm_srli_si128(mins, 4));
    return _mm_cvtsi128_si32(mins) & 0xFFFF;
}

// Candidates j and j + 4 of eight whose rows start at r0..r3 (16 bytes each): the row words
// shifted by j bytes hold candidate j in their first word and j + 4 in the second, and
// interleaving two rows stacks each candidate's two rows in one 64-bit half. The sums land in
// the low words of the halves.
template <int J>
__m128i Pair(__m128i r0, __m128i r1, __m128i r2, __m128i r3, __m128i b01, __m128i b23) {
    const __m128i rows01 = _mm_unpacklo_epi32(_mm_srli_si128(r0, J), _mm_srli_si128(r1, J));
    const __m128i rows23 = _mm_unpacklo_epi32(_mm_srli_si128(r2, J), _mm_srli_si128(r3, J));
    return _mm_add_epi32(_mm_sad_epu8(rows01, b01), _mm_sad_epu8(rows23, b23));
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

int32_t SearchSad4x4Row(const uint8_t* block, const uint8_t* ref, int32_t step, int32_t n,
                        int32_t* costs) {
    const ptrdiff_t s = step;
    const __m128i b01 = Twice(Load4(block), Load4(block + s));
    const __m128i b23 = Twice(Load4(block + 2 * s), Load4(block + 3 * s));
    const __m128i none = _mm_set1_epi32(0x7FFF);
    __m128i mins = none;
    for (int32_t g = 0; g < n; g += 8) {
        const uint8_t* p = ref + g;
        const __m128i r0 = Load16(p);
        const __m128i r1 = Load16(p + s);
        const __m128i r2 = Load16(p + 2 * s);
        const __m128i r3 = Load16(p + 3 * s);
        // [c0, c1, c4, c5] and [c2, c3, c6, c7], then in order.
        const __m128i c0145 = _mm_or_si128(Pair<0>(r0, r1, r2, r3, b01, b23),
                                           _mm_slli_epi64(Pair<1>(r0, r1, r2, r3, b01, b23), 32));
        const __m128i c2367 = _mm_or_si128(Pair<2>(r0, r1, r2, r3, b01, b23),
                                           _mm_slli_epi64(Pair<3>(r0, r1, r2, r3, b01, b23), 32));
        __m128i c0123 = _mm_unpacklo_epi64(c0145, c2367);
        __m128i c4567 = _mm_unpackhi_epi64(c0145, c2367);
        const int32_t left = n - g;
        if (left >= 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(costs + g), c0123);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(costs + g + 4), c4567);
        } else {
            alignas(16) int32_t out[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(out), c0123);
            _mm_store_si128(reinterpret_cast<__m128i*>(out + 4), c4567);
            std::memcpy(costs + g, out, sizeof(int32_t) * static_cast<size_t>(left));
            // Lanes past the run take no part in the least cost.
            const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
            const __m128i count = _mm_set1_epi32(left);
            const __m128i past0 = _mm_cmpgt_epi32(_mm_add_epi32(lane, _mm_set1_epi32(1)), count);
            const __m128i past4 = _mm_cmpgt_epi32(_mm_add_epi32(lane, _mm_set1_epi32(5)), count);
            c0123 = _mm_or_si128(_mm_andnot_si128(past0, c0123), _mm_and_si128(past0, none));
            c4567 = _mm_or_si128(_mm_andnot_si128(past4, c4567), _mm_and_si128(past4, none));
        }
        mins = _mm_min_epi16(mins, _mm_min_epi16(c0123, c4567));
    }
    return Least(mins);
}

int32_t SearchSad4x4Column(const uint8_t* block, const uint8_t* ref, int32_t step, int32_t n,
                           int32_t* costs) {
    const ptrdiff_t s = step;
    const __m128i b01 = Twice(Load4(block), Load4(block + s));
    const __m128i b23 = Twice(Load4(block + 2 * s), Load4(block + 3 * s));
    __m128i mins = _mm_set1_epi32(0x7FFF);
    // pairI holds rows i and i + 1 side by side, pairNext rows i + 1 and i + 2.
    __m128i rowNext = Load4(ref + 2 * s);
    __m128i pairI = _mm_unpacklo_epi32(Load4(ref), Load4(ref + s));
    __m128i pairNext = _mm_unpacklo_epi32(Load4(ref + s), rowNext);
    int32_t i = 0;
    for (; i + 1 < n; i += 2) {
        const __m128i row3 = Load4(ref + (i + 3) * s);
        const __m128i row4 = Load4(ref + (i + 4) * s);
        const __m128i pair2 = _mm_unpacklo_epi32(rowNext, row3);
        const __m128i pair3 = _mm_unpacklo_epi32(row3, row4);
        // Halves: candidate i, then candidate i + 1.
        const __m128i sums = _mm_add_epi32(_mm_sad_epu8(_mm_unpacklo_epi64(pairI, pairNext), b01),
                                           _mm_sad_epu8(_mm_unpacklo_epi64(pair2, pair3), b23));
        costs[i] = _mm_cvtsi128_si32(sums);
        costs[i + 1] = _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
        mins = _mm_min_epi16(mins, sums);
        pairI = pair2;
        pairNext = pair3;
        rowNext = row4;
    }
    // Only the lower 16 bits of each 64-bit half hold costs.
    mins = _mm_min_epi16(mins, _mm_srli_si128(mins, 8));
    int32_t least = _mm_cvtsi128_si32(mins) & 0xFFFF;
    if (i < n) {
        // The last of an odd count: its rows 2 and 3 beside rows 0 and 1.
        const __m128i pair2 = _mm_unpacklo_epi32(rowNext, Load4(ref + (i + 3) * s));
        const __m128i sums =
            _mm_sad_epu8(_mm_unpacklo_epi64(pairI, pair2), _mm_unpackhi_epi64(b01, b23));
        costs[i] = _mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_srli_si128(sums, 8)));
        least = costs[i] < least ? costs[i] : least;
    }
    return least;
}

} // namespace tarvik
