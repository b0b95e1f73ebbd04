// SSE2 build of the area-average downscale: the column-sum row loops, the kernels and the entry.

#include "downscale/x86/super_colsum.h"
#include "kernels/prim_alloc.h"

PRIM_SUPER_DEFINE_COLSUM_BUILD(_Sse2, primMalloc32)
