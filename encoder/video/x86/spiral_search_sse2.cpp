// The full-pel ring search with the SSE2 byte-difference sum: each side of a ring is one run of
// neighbouring candidates whose sums share the current macroblock's rows, then taken in the
// ring's order.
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

// Checked after these rows whether every candidate's partial sum has reached the bound.
constexpr int32_t kCheckEvery = 4;

// The sums of N candidates of a side: candidate j at ref + j * along (along = 1 for a row of
// candidates, the row step for a column). A sum is exact when it is below bound; once every
// candidate's partial sum is at or above bound the rest is left, and the partial sums stand.
template <int N>
void RunSums(const uint8_t* ref, ptrdiff_t along, const uint8_t* cur, ptrdiff_t step, int32_t bound,
             int32_t* costs) {
    __m128i acc[N];
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) {
        acc[j] = _mm_setzero_si128();
    }
    for (int32_t row = 0; row < 16; ++row) {
        const __m128i c = Load16(cur + row * step);
        const uint8_t* r = ref + row * step;
#pragma GCC unroll 8
        for (int j = 0; j < N; ++j) {
            acc[j] = _mm_add_epi32(acc[j], _mm_sad_epu8(Load16(r + j * along), c));
        }
        if (row % kCheckEvery == kCheckEvery - 1 && row < 15) {
            bool all = true;
#pragma GCC unroll 8
            for (int j = 0; j < N; ++j) {
                costs[j] = Total(acc[j]);
                all = all && costs[j] >= bound;
            }
            if (all) {
                return;
            }
        }
    }
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) {
        costs[j] = Total(acc[j]);
    }
}

void SideSums(int32_t n, const uint8_t* ref, ptrdiff_t along, const uint8_t* cur, ptrdiff_t step,
              int32_t bound, int32_t* costs) {
    switch (n) {
    case 2:
        RunSums<2>(ref, along, cur, step, bound, costs);
        break;
    case 4:
        RunSums<4>(ref, along, cur, step, bound, costs);
        break;
    case 6:
        RunSums<6>(ref, along, cur, step, bound, costs);
        break;
    default:
        RunSums<8>(ref, along, cur, step, bound, costs);
        break;
    }
}

} // namespace

void kernSpiralSearch_Sse2(int32_t rings, int32_t startX, int32_t startY, const uint8_t* reference,
                           int32_t step, const uint8_t* current, int32_t* outX, int32_t* outY) {
    if (rings > kFineSearchRings) {
        kernSpiralSearch_Generic(rings, startX, startY, reference, step, current, outX, outY);
        return;
    }
    const ptrdiff_t s = step;
    int32_t best = kernSad16xN(reference + startY * s + startX, current, step, 16);
    int32_t bestX = startX;
    int32_t bestY = startY;
    for (int32_t k = 1; k <= rings && best != 0; ++k) {
        // The ring's sides in its order: top rightwards, right side downwards, bottom
        // leftwards, left side upwards; each run costed from its lowest coordinate.
        struct Side {
            int32_t x, y; // the run's first candidate
            bool row;
            bool backwards;
        };
        const Side sides[4] = {{startX - k, startY - k, true, false},
                               {startX + k, startY - k, false, false},
                               {startX - k + 1, startY + k, true, true},
                               {startX - k, startY - k + 1, false, true}};
        const int32_t n = 2 * k;
        for (const Side& side : sides) {
            int32_t costs[2 * kFineSearchRings];
            SideSums(n, reference + side.y * s + side.x, side.row ? 1 : s, current, s, best, costs);
            // A sum left at or above the side's first bound is at or above every later best,
            // so only exact sums can be taken, in the ring's order.
            for (int32_t i = 0; i < n && best != 0; ++i) {
                const int32_t at = side.backwards ? n - 1 - i : i;
                if (costs[at] < best) {
                    best = costs[at];
                    bestX = side.row ? side.x + at : side.x;
                    bestY = side.row ? side.y : side.y + at;
                }
            }
            if (best == 0) {
                break;
            }
        }
    }
    *outX = bestX;
    *outY = bestY;
}

} // namespace tarvik
