// The full-pel ring search in SSE2, four candidates at a time.
//
// Only the position is returned, so a candidate's cost matters only through "is it below the
// best so far". The candidates are taken in the rings' order in groups of four; a group's four
// sums grow a pair of rows at a time and the group is dropped as soon as none of them is below
// the best it started with: a partial sum at or above that best cannot win, since the best only
// falls. A group that reaches the last pair has its four full sums, and they are offered in
// order, each against the best as it then stands, so the first strictly smaller cost in the
// rings' order wins exactly as when the candidates are taken one by one.
#include <emmintrin.h>

#include <cstddef>

#include "encoder/video/motion_search.h"

namespace tarvik {

namespace {

constexpr int32_t kGroup = 4;

__m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The sums of absolute differences of two rows (at byte offset row and row + step of each
// candidate) against the current rows c0 and c1, one 32-bit lane per candidate. The halves
// psadbw gives are at most 2 x 8 x 255, so the signed packs keep them whole.
[[gnu::always_inline]] inline __m128i PairSums(const uint8_t* const* at, ptrdiff_t row,
                                               ptrdiff_t step, __m128i c0, __m128i c1) {
    const auto pair = [&](const uint8_t* p) {
        return _mm_add_epi32(_mm_sad_epu8(Load16(p + row), c0),
                             _mm_sad_epu8(Load16(p + row + step), c1));
    };
    // Lanes: the low and high half of each candidate, in order; then add each pair.
    const __m128i halves = _mm_packs_epi32(_mm_packs_epi32(pair(at[0]), pair(at[1])),
                                           _mm_packs_epi32(pair(at[2]), pair(at[3])));
    return _mm_madd_epi16(halves, _mm_set1_epi16(1));
}

struct Search {
    const uint8_t* current;
    ptrdiff_t step;
    __m128i top0, top1; // the current macroblock's first two rows
    int32_t best;
    int32_t bestX, bestY;

    // Offers the group of candidates at at[i], positions (x[i], y[i]), in that order.
    [[gnu::noinline]] void Offer(const uint8_t* const* at, const int32_t* x, const int32_t* y) {
        const __m128i bound = _mm_set1_epi32(best);
        __m128i sums = PairSums(at, 0, step, top0, top1);
        if (_mm_movemask_epi8(_mm_cmplt_epi32(sums, bound)) == 0) {
            return;
        }
#pragma GCC unroll 7
        for (int32_t row = 2; row < 16; row += 2) {
            const ptrdiff_t offset = row * step;
            sums = _mm_add_epi32(sums, PairSums(at, offset, step, Load16(current + offset),
                                                Load16(current + offset + step)));
            if (_mm_movemask_epi8(_mm_cmplt_epi32(sums, bound)) == 0) {
                return;
            }
        }
        alignas(16) int32_t cost[kGroup];
        _mm_store_si128(reinterpret_cast<__m128i*>(cost), sums);
#pragma GCC unroll 4
        for (int32_t i = 0; i < kGroup; ++i) {
            if (cost[i] < best) {
                best = cost[i];
                bestX = x[i];
                bestY = y[i];
            }
        }
    }
};

} // namespace

void kernSpiralSearch_Sse2(int32_t rings, int32_t startX, int32_t startY, const uint8_t* reference,
                           int32_t step, const uint8_t* current, int32_t* outX, int32_t* outY) {
    const ptrdiff_t s = step;
    Search search{current, s, Load16(current), Load16(current + s), 0, startX, startY};
    const uint8_t* start = reference + startY * s + startX;
    __m128i sums = _mm_setzero_si128();
    for (int32_t row = 0; row < 16; ++row) {
        sums =
            _mm_add_epi32(sums, _mm_sad_epu8(Load16(start + row * s), Load16(current + row * s)));
    }
    search.best = _mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_srli_si128(sums, 8)));
    // A ring has 8k positions, so groups never straddle two rings.
    const uint8_t* at[kGroup];
    int32_t x[kGroup], y[kGroup];
    int32_t n = 0;
    const auto collect = [&](int32_t px, int32_t py) {
        at[n] = reference + py * s + px;
        x[n] = px;
        y[n] = py;
        if (++n < kGroup) {
            return true;
        }
        n = 0;
        search.Offer(at, x, y);
        return search.best != 0;
    };
    for (int32_t k = 1; k <= rings && search.best != 0; ++k) {
        VisitRing(k, startX, startY, collect);
    }
    *outX = search.bestX;
    *outY = search.bestY;
}

} // namespace tarvik
