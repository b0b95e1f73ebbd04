// SSE3 build of the area-average downscale: the column-sum row loops, the kernels and the entry.
// The column sums are the SSE2 build's packed code under this build's names, and the kernels
// keep the SSE2 build's arithmetic: the vector window sums and the x87 steps that could set this
// build apart are not used, so its results are the SSE2 build's bit for bit. The fractional-mode
// work row comes from this build's own allocator.

#include "downscale/x86/super_colsum.h"
#include "kernels/prim_alloc.h"

PRIM_SUPER_DEFINE_COLSUM_BUILD(_Sse3, primMalloc32_Sse3)
