// Two further searches of the kernel set that the encoder offers but does not call: a full-pel
// ring search bounded by a window and an exhaustive half-pel search of a rectangle, both on every
// second row of the macroblock.
#pragma once

#include <cstdint>

#include "encoder/video/motion_search.h"
#include "kernels/kern_dispatch.h"

namespace tarvik {

// (rings, x, y, reference plane, row step, current macroblock, out x, out y, out best SAD,
// window): the ring search of kernSpiralSearch around (x, y) over the even rows only (row step
// doubled, 8 rows, for reference and macroblock alike). The centre costs kernSad16xN, each ring
// position kernSadBound16xN with the best so far as bound; positions outside the window's
// inclusive bounds are skipped; a strictly smaller cost is taken, and a cost of 0 ends the
// search. The centre is measured wherever it lies. Nothing is checked.
using KernFullPelSearchFn = void(int32_t rings, int32_t x, int32_t y, const uint8_t* reference,
                                 int32_t step, const uint8_t* current, int32_t* outX, int32_t* outY,
                                 int32_t* outSad, const MotionSearchWindow* window);
KernFullPelSearchFn kernFullPelSearch, kernFullPelSearch_Generic;
extern const KernDispatchTable<KernFullPelSearchFn> kernFullPelSearchTable;

// (xmin, xmax, ymin, ymax in half pels, reference plane, current macroblock, row step, out
// position {x, y}): every half-pel position of the inclusive rectangle, rows (y) outer and
// columns (x) inner, ascending; the candidate at (x, y) starts at row y >> 1 and column x >> 1
// and costs kernSadHalfPel16xN over the even rows (row step doubled, 8 rows) with the mode
// ((x & 1) << 3) | ((y & 1) << 2). The first strictly smaller cost below 65536 is kept and a
// cost of 0 ends the search. An empty rectangle leaves the position as it was.
using KernHalfPelSearchFn = void(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax,
                                 const uint8_t* reference, const uint8_t* current, int32_t step,
                                 int32_t* position);
KernHalfPelSearchFn kernHalfPelSearch, kernHalfPelSearch_Generic;
extern const KernDispatchTable<KernHalfPelSearchFn> kernHalfPelSearchTable;

} // namespace tarvik
