// The full-pel ring search with the SSE2 byte-difference sum inlined: the current macroblock's
// first rows stay in registers for all 80 candidates, and each candidate's sum stops at the best
// after any pair of rows, as SearchSad16x16 does.
#include <emmintrin.h>

#include <cstddef>

#include "encoder/video/motion_search.h"
#include "kernels/distortion.h"

namespace tarvik {

namespace {

__m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

int32_t Total(__m128i sums) {
    return _mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_srli_si128(sums, 8)));
}

// The current macroblock, its first kHeld rows loaded once.
constexpr int32_t kHeld = 8;

struct Current {
    __m128i held[kHeld];
    const uint8_t* rest; // row kHeld
    ptrdiff_t step;
};

// SearchSad16x16 of ref against the current macroblock: the running sum once it is at or above
// bound after a pair of rows, else the full sum.
int32_t BoundedSad(const uint8_t* ref, ptrdiff_t step, const Current& cur, int32_t bound) {
    __m128i acc = _mm_setzero_si128();
#pragma GCC unroll 4
    for (int32_t row = 0; row < kHeld; row += 2) {
        acc = _mm_add_epi32(
            acc, _mm_add_epi32(_mm_sad_epu8(Load16(ref + row * step), cur.held[row]),
                               _mm_sad_epu8(Load16(ref + (row + 1) * step), cur.held[row + 1])));
        const int32_t sum = Total(acc);
        if (sum >= bound) {
            return sum;
        }
    }
    for (int32_t row = 0; row < 16 - kHeld; row += 2) {
        const uint8_t* r = ref + (kHeld + row) * step;
        acc = _mm_add_epi32(
            acc,
            _mm_add_epi32(_mm_sad_epu8(Load16(r), Load16(cur.rest + row * cur.step)),
                          _mm_sad_epu8(Load16(r + step), Load16(cur.rest + (row + 1) * cur.step))));
        const int32_t sum = Total(acc);
        if (sum >= bound) {
            return sum;
        }
    }
    return Total(acc);
}

} // namespace

void kernSpiralSearch_Sse2(int32_t rings, int32_t startX, int32_t startY, const uint8_t* reference,
                           int32_t step, const uint8_t* current, int32_t* outX, int32_t* outY) {
    const ptrdiff_t s = step;
    Current cur;
    for (int32_t row = 0; row < kHeld; ++row) {
        cur.held[row] = Load16(current + row * s);
    }
    cur.rest = current + kHeld * s;
    cur.step = s;
    int32_t best = kernSad16xN(reference + startY * s + startX, current, step, 16);
    int32_t bestX = startX;
    int32_t bestY = startY;
    // Offers the candidate at (x, y); false once the best is 0.
    const auto offer = [&](int32_t x, int32_t y) {
        const int32_t cost = BoundedSad(reference + y * s + x, s, cur, best);
        if (cost < best) {
            best = cost;
            bestX = x;
            bestY = y;
        }
        return best != 0;
    };
    for (int32_t k = 1; k <= rings && best != 0; ++k) {
        VisitRing(k, startX, startY, offer);
    }
    *outX = bestX;
    *outY = bestY;
}

} // namespace tarvik
