// The full-pel ring search of a window wholly inside the picture: its plain build, its table
// and its stub.
#include <cstddef>

#include "encoder/video/motion_search.h"
#include "encoder/video/search_sad.h"
#include "kernels/distortion.h"

namespace tarvik {

void kernSpiralSearch_Generic(int32_t rings, int32_t startX, int32_t startY,
                              const uint8_t* reference, int32_t step, const uint8_t* current,
                              int32_t* outX, int32_t* outY) {
    // The start position gets a full 16-row sum with no bound, which gives the rings their first
    // value to beat.
    int32_t best = kernSad16xN(reference + int64_t{startY} * step + startX, current, step, 16);
    int32_t bestX = startX;
    int32_t bestY = startY;
    // Rings widen around the fixed start, not around the best position so far. A cost of 0 cannot
    // be beaten, so it ends the search.
    for (int32_t k = 1; k <= rings && best != 0; ++k) {
        VisitRing(k, startX, startY, [&](int32_t px, int32_t py) {
            // With best as the bound, a sum cut short is at least best and fails the test below:
            // for best 500, a running 520 comes back and is rejected.
            const int32_t cost =
                SearchSad16x16(reference + int64_t{py} * step + px, current, step, best);
            // Strictly less, so among equal costs the position visited first wins, and the start
            // wins over any ring.
            if (cost < best) {
                best = cost;
                bestX = px;
                bestY = py;
            }
            return best != 0;
        });
    }
    *outX = bestX;
    *outY = bestY;
}

const KernDispatchTable<KernSpiralSearchFn> kernSpiralSearchTable = {
    {kernSpiralSearch_Generic, kernSpiralSearch_Sse2, kernSpiralSearch_Sse2, kernSpiralSearch_Sse2,
     kernSpiralSearch_Sse2, nullptr, nullptr, nullptr}};

void kernSpiralSearch(int32_t rings, int32_t startX, int32_t startY, const uint8_t* reference,
                      int32_t step, const uint8_t* current, int32_t* outX, int32_t* outY) {
    kernPick(kernSpiralSearchTable)(rings, startX, startY, reference, step, current, outX, outY);
}

} // namespace tarvik
