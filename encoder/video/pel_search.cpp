// The windowed full-pel ring search and the exhaustive half-pel search over even rows, with their
// stubs.
#include "encoder/video/pel_search.h"

#include "kernels/distortion.h"

namespace tarvik {

namespace {

// Every second row of the 16x16 block: 8 rows a doubled step apart.
constexpr int32_t kEvenRows = 8;

// The row offset is formed in 64 bits, so a far row of a large plane cannot overflow it. Neither
// coordinate is checked against the plane.
const uint8_t* At(const uint8_t* plane, int32_t step, int32_t x, int32_t y) {
    return plane + int64_t{y} * step + x;
}

} // namespace

// The start is costed before the first ring, so a ring count of zero or less returns the start
// with its own SAD. Equal costs do not replace the best, which favours positions nearer the start
// and, within a ring, those visited first.
void kernFullPelSearch_Generic(int32_t rings, int32_t x, int32_t y, const uint8_t* reference,
                               int32_t step, const uint8_t* current, int32_t* outX, int32_t* outY,
                               int32_t* outSad, const MotionSearchWindow* window) {
    const int32_t evenStep = 2 * step;
    int32_t best = kernSad16xN(At(reference, step, x, y), current, evenStep, kEvenRows);
    int32_t bestX = x;
    int32_t bestY = y;
    for (int32_t k = 1; k <= rings && best != 0; ++k) {
        VisitRing(k, x, y, [&](int32_t px, int32_t py) {
            if (px < window->xmin || px > window->xmax || py < window->ymin || py > window->ymax) {
                // True leaves this position out and goes on with the ring; false would end the
                // walk and lose the positions still inside the window.
                return true;
            }
            // Only a result strictly below the bound is used, so a losing candidate's exact sum
            // does not matter.
            const int32_t cost =
                kernSadBound16xN(At(reference, step, px, py), current, evenStep, kEvenRows, best);
            if (cost < best) {
                best = cost;
                bestX = px;
                bestY = py;
            }
            // A zero cost cannot be beaten. This stops the ring, and the loop condition then stops
            // the rings further out.
            return best != 0;
        });
    }
    *outX = bestX;
    *outY = bestY;
    *outSad = best;
}

void kernHalfPelSearch_Generic(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax,
                               const uint8_t* reference, const uint8_t* current, int32_t step,
                               int32_t* position) {
    // Eight rows of 16 samples differ by at most 8 x 16 x 255 = 32640, so the first candidate
    // always replaces this value.
    int32_t best = kHalfPelStartCost;
    for (int32_t hy = ymin; hy <= ymax; ++hy) {
        for (int32_t hx = xmin; hx <= xmax; ++hx) {
            // The shift finds the full-pel sample at or before the position and the low bit asks
            // for interpolation. At (5, 2) the block starts at column 2, row 1 with mode 8; a
            // column of -3 gives -2 plus a half, which is -1.5.
            const PrimHalfPelMode mode = ((hx & 1) << 3) | ((hy & 1) << 2);
            const int32_t cost = kernSadHalfPel16xN(At(reference, step, hx >> 1, hy >> 1), current,
                                                    2 * step, kEvenRows, mode);
            if (cost < best) {
                best = cost;
                position[0] = hx;
                position[1] = hy;
                if (best == 0) {
                    return;
                }
            }
        }
    }
}

// The same code at every level (slot 0 included); the further words stay empty.
const KernDispatchTable<KernFullPelSearchFn> kernFullPelSearchTable = {
    {kernFullPelSearch_Generic, kernFullPelSearch_Generic, kernFullPelSearch_Generic,
     kernFullPelSearch_Generic, kernFullPelSearch_Generic, nullptr, nullptr, nullptr}};

const KernDispatchTable<KernHalfPelSearchFn> kernHalfPelSearchTable = {
    {kernHalfPelSearch_Generic, kernHalfPelSearch_Generic, kernHalfPelSearch_Generic,
     kernHalfPelSearch_Generic, kernHalfPelSearch_Generic, nullptr, nullptr, nullptr}};

void kernFullPelSearch(int32_t rings, int32_t x, int32_t y, const uint8_t* reference, int32_t step,
                       const uint8_t* current, int32_t* outX, int32_t* outY, int32_t* outSad,
                       const MotionSearchWindow* window) {
    kernPick(kernFullPelSearchTable)(rings, x, y, reference, step, current, outX, outY, outSad,
                                     window);
}

void kernHalfPelSearch(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax,
                       const uint8_t* reference, const uint8_t* current, int32_t step,
                       int32_t* position) {
    kernPick(kernHalfPelSearchTable)(xmin, xmax, ymin, ymax, reference, current, step, position);
}

} // namespace tarvik
